"""Line framing shared by the chat server and the scripted peer.

A message is one JSON object on one line.  Lines end with LF, CRLF or a lone
CR.  What we write is pure ASCII (non-ASCII escaped as \\uXXXX) with ", " and
": " as separators, ended by a single LF.
"""

import json
import re

_LINE_END = re.compile(rb"[\r\n]")
READ_CHUNK = 256 * 1024


class LineTooLong(Exception):
    """A peer sent a line longer than the configured maximum."""


def encode(message):
    """One wire line (bytes, LF included) for a JSON-serialisable object."""
    return (json.dumps(message, ensure_ascii=True) + "\n").encode("ascii")


def decode(line):
    """The JSON value of one line (bytes or str).  Raises ValueError."""
    if isinstance(line, (bytes, bytearray)):
        line = bytes(line).decode("utf-8")
    return json.loads(line)


class LineBuffer:
    """Incremental splitter: feed bytes, take whole lines.

    Scanning resumes where the previous scan stopped, so a very long line
    costs linear time however many pieces it arrives in.
    """

    def __init__(self, max_line=0):
        self.max_line = max_line
        self._buf = bytearray()
        self._start = 0      # first byte of the line being assembled
        self._scan = 0       # bytes before this offset hold no line end
        self._skip_lf = False

    def feed(self, data):
        if not data:
            return
        if self._skip_lf:
            # The previous line ended with a CR that arrived alone; an LF
            # right after it belongs to the same line end.
            if data[:1] == b"\n":
                data = data[1:]
            self._skip_lf = False
        if self._start and self._start * 2 >= len(self._buf):
            del self._buf[:self._start]
            self._scan -= self._start
            self._start = 0
        self._buf += data

    def next_line(self):
        """The next complete line without its end, or None."""
        m = _LINE_END.search(self._buf, self._scan)
        if m is None:
            self._scan = len(self._buf)
            if self.max_line and len(self._buf) - self._start > self.max_line:
                raise LineTooLong(len(self._buf) - self._start)
            return None
        end = m.start()
        if self.max_line and end - self._start > self.max_line:
            raise LineTooLong(end - self._start)
        line = bytes(self._buf[self._start:end])
        nxt = end + 1
        if self._buf[end] == 0x0D:
            if nxt < len(self._buf):
                if self._buf[nxt] == 0x0A:
                    nxt += 1
            else:
                self._skip_lf = True
        self._start = self._scan = nxt
        if self._start == len(self._buf):
            self._buf.clear()
            self._start = self._scan = 0
        return line

    def rest(self):
        """Bytes after the last complete line (a final line without end)."""
        return bytes(self._buf[self._start:])


class _StreamLines:
    """A LineBuffer over a stream that ends: the part both readers share."""

    NEED_MORE = object()

    def __init__(self, max_line):
        self._lines = LineBuffer(max_line)
        self._eof = False

    def set_max_line(self, max_line):
        self._lines.max_line = max_line

    def feed(self, data):
        """Bytes already read from the stream by someone else, in order."""
        self._lines.feed(data)

    def mark_eof(self):
        self._eof = True

    def _take(self):
        """The next line; at end of stream the unterminated rest once, then
        None; NEED_MORE while more bytes must be read first."""
        line = self._lines.next_line()
        if line is not None:
            return line
        if not self._eof:
            return self.NEED_MORE
        rest = self._lines.rest()
        self._lines = LineBuffer(self._lines.max_line)
        return rest if rest else None

    def _add(self, data):
        if data:
            self._lines.feed(data)
        else:
            self._eof = True


class AsyncLineReader(_StreamLines):
    """Lines from an asyncio StreamReader."""

    def __init__(self, reader, max_line=0):
        super().__init__(max_line)
        self._reader = reader

    async def readline(self):
        """The next line as bytes, or None at end of stream.

        A last line without a line end is still returned before None.
        """
        while (line := self._take()) is self.NEED_MORE:
            self._add(await self._reader.read(READ_CHUNK))
        return line


class SocketLineReader(_StreamLines):
    """Lines from a blocking socket (used by the scripted peer and tests)."""

    def __init__(self, sock, max_line=0):
        super().__init__(max_line)
        self._sock = sock

    def readline(self):
        while (line := self._take()) is self.NEED_MORE:
            self._add(self._sock.recv(READ_CHUNK))
        return line
