"""Line splitting and encoding shared by the server and the scripted peer."""

import unittest

import support  # noqa: F401  (puts devserver on the import path)
import wire


def split(chunks, max_line=0):
    buf = wire.LineBuffer(max_line)
    lines = []
    for chunk in chunks:
        buf.feed(chunk)
        while (line := buf.next_line()) is not None:
            lines.append(line)
    return lines, buf.rest()


class LineBufferTest(unittest.TestCase):
    def test_line_ends(self):
        cases = [
            ("lf", [b"a\nb\n"], [b"a", b"b"], b""),
            ("crlf", [b"a\r\nb\r\n"], [b"a", b"b"], b""),
            ("lone cr", [b"a\rb\r"], [b"a", b"b"], b""),
            ("mixed", [b"a\r\nb\rc\nd"], [b"a", b"b", b"c"], b"d"),
            ("crlf split between reads", [b"a\r", b"\nb\n"], [b"a", b"b"], b""),
            ("cr then a new line", [b"a\r", b"b\n"], [b"a", b"b"], b""),
            ("empty lines are kept", [b"\n\r\n\r"], [b"", b"", b""], b""),
            ("byte by byte", [bytes([c]) for c in b"xy\r\nz\n"], [b"xy", b"z"], b""),
            ("cr lf cr lf", [b"a\r", b"\n", b"\r", b"\n"], [b"a", b""], b""),
        ]
        for name, chunks, lines, rest in cases:
            with self.subTest(name):
                self.assertEqual(split(chunks), (lines, rest))

    def test_long_line_in_many_pieces(self):
        piece = b"x" * 4096
        lines, rest = split([piece] * 2000 + [b"\nnext"])
        self.assertEqual(lines, [piece * 2000])
        self.assertEqual(rest, b"next")

    def test_max_line(self):
        self.assertEqual(split([b"12345\n"], max_line=5)[0], [b"12345"])
        for chunks in ([b"123456\n"], [b"1234", b"56"]):
            with self.subTest(chunks):
                with self.assertRaises(wire.LineTooLong):
                    split(chunks, max_line=5)


class EncodeTest(unittest.TestCase):
    def test_encode_is_ascii_with_the_wire_separators(self):
        self.assertEqual(wire.encode({"action": "msg", "msg": "\u00e9\U0001F600\n\"/", "n": [1, 2]}),
                         b'{"action": "msg", "msg": "\\u00e9\\ud83d\\ude00\\n\\"/", "n": [1, 2]}\n')


if __name__ == "__main__":
    unittest.main()
