#!/usr/bin/env python3
"""Scripted peer for tests: plays one side of a conversation line by line.

As a server (the usual case, the client under test connects to it):

    python3 scripted.py --listen 0 --ready-file F [--cert C --key K] --script S
    python3 scripted.py --listen 0 -e 'expect {"action": "login"}' -e 'send {"status": "ok"}'

As a client of a server (for example a second user of the reference server):

    python3 scripted.py --connect localhost:2005 [--cafile CA] --script S

Script commands, one per line ('#' starts a comment line):

    accept              close the current connection (if any) and accept the next
    connect             close the current connection (if any) and connect again
    expect JSON         read a line; it must be a JSON object containing every
                        member of JSON (nested objects likewise; other members
                        may be present).  "<any>" matches any value; "${name}"
                        captures the value the first time and must match after
    expect-many N JSON  N lines, each matching JSON as above
    expect-line TEXT    read a line; it must equal TEXT exactly
    expect-eof          the peer closes the connection (end of stream)
    drain               read and record anything until the peer closes
    expect-handshake-failure
                        accept a connection whose TLS handshake fails (the
                        client refused the certificate, or spoke no TLS)
    expect-sni NAME     the TLS server name the client sent ('-' for none)
    expect-tls yes|no   whether the current connection is TLS
    send TEXT           write TEXT and one line feed ("${name}" is replaced by
                        the JSON form of the captured value)
    sendraw TEXT        write TEXT as bytes, no line feed added; escapes \\n \\r
                        \\t \\\\ and \\xNN are decoded
    close               close the current connection (TLS: close_notify first);
                        with none open, accept (or connect) one and close it
    wait-file PATH      wait until PATH exists (lets a test say "go on")
    print TEXT          print TEXT on standard output

I/O commands accept (or connect) a connection first when none is open.
Every received line is appended to --transcript (raw bytes and a line feed).
Exit status 0 when the script ran to its end, 1 with one diagnostic line
when a step failed or timed out.
"""

import argparse
import json
import os
import re
import socket
import ssl
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import wire  # noqa: E402

_CAPTURE = re.compile(r"^\$\{(\w+)\}$")
_SUBST = re.compile(r'"\$\{(\w+)\}"|\$\{(\w+)\}')


class ScriptError(Exception):
    pass


def unescape(text):
    """Bytes of a sendraw argument."""
    out = bytearray()
    i = 0
    simple = {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\", "0": b"\0"}
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt in simple:
                out += simple[nxt]
                i += 2
                continue
            if nxt == "x" and i + 4 <= len(text):
                try:
                    out.append(int(text[i + 2:i + 4], 16))
                    i += 4
                    continue
                except ValueError:
                    pass
        out += c.encode("utf-8")
        i += 1
    return bytes(out)


def _same_json(a, b):
    # JSON true is not the number 1, even though Python says True == 1.
    if isinstance(a, bool) or isinstance(b, bool):
        return type(a) is type(b) and a == b
    return a == b


class ScriptedPeer:
    """One end of a line-based conversation, driven step by step."""

    def __init__(self, listen=None, host="127.0.0.1", certfile=None, keyfile=None,
                 connect=None, cafile=None, server_name=None, timeout=30.0, transcript=None,
                 verbose=False):
        self.timeout = timeout
        self.host = host
        self.variables = {}
        self.received = []
        self.sni = None
        self.conn = None
        self.reader = None
        self.transcript = transcript
        self.verbose = verbose
        self._listener = None
        self._server_ctx = None
        self._client_ctx = None
        self._connect_to = connect
        self._server_name = server_name
        if certfile:
            self._server_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._server_ctx.load_cert_chain(certfile, keyfile)
            self._server_ctx.sni_callback = self._on_sni
        if connect is not None and cafile:
            self._client_ctx = ssl.create_default_context(cafile=cafile)
        if listen is not None:
            self._listener = socket.create_server((host, listen), reuse_port=False)
            self._listener.settimeout(timeout)

    @property
    def port(self):
        return self._listener.getsockname()[1]

    def _on_sni(self, sslsock, name, ctx):
        self.sni = name

    def _log(self, text):
        if self.verbose:
            print(text, flush=True)

    # -- connections ---------------------------------------------------------

    def accept(self, expect_failure=False):
        """Take the next connection; with expect_failure its TLS handshake must fail."""
        self.close()
        try:
            raw, _ = self._listener.accept()
        except socket.timeout:
            raise ScriptError("no connection within %g s" % self.timeout)
        raw.settimeout(self.timeout)
        self.sni = None
        if self._server_ctx is not None:
            try:
                raw = self._server_ctx.wrap_socket(raw, server_side=True)
            except (ssl.SSLError, OSError) as e:
                raw.close()
                if expect_failure:
                    self._log("handshake failed as expected: %s" % e)
                    return
                raise ScriptError("TLS handshake failed: %s" % e)
        if expect_failure:
            raw.close()
            raise ScriptError("the TLS handshake succeeded")
        self.conn = raw
        self.reader = wire.SocketLineReader(raw)
        self._log("accepted a connection")

    def connect(self):
        self.close()
        host, port = self._connect_to
        raw = socket.create_connection((host, port), timeout=self.timeout)
        if self._client_ctx is not None:
            raw = self._client_ctx.wrap_socket(raw, server_hostname=self._server_name or host)
        self.conn = raw
        self.reader = wire.SocketLineReader(raw)

    def _ensure(self):
        if self.conn is None:
            if self._listener is not None:
                self.accept()
            else:
                self.connect()

    def close(self):
        if self.conn is None:
            return
        conn, self.conn, self.reader = self.conn, None, None
        try:
            if isinstance(conn, ssl.SSLSocket):
                # Send close_notify without waiting for the peer's answer.
                conn.setblocking(False)
                try:
                    conn.unwrap()
                except (ssl.SSLError, OSError):
                    pass
            else:
                conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()

    def shutdown(self):
        self.close()
        if self._listener is not None:
            self._listener.close()
            self._listener = None

    # -- reading -----------------------------------------------------------

    def readline(self):
        """The next line as bytes, or None at end of stream."""
        self._ensure()
        try:
            line = self.reader.readline()
        except socket.timeout:
            raise ScriptError("no line within %g s" % self.timeout)
        except (OSError, ssl.SSLError) as e:
            raise ScriptError("read failed: %s" % e)
        if line is not None:
            self.received.append(line)
            self._log("<< %s" % line.decode("utf-8", "replace"))
            if self.transcript:
                with open(self.transcript, "ab") as f:
                    f.write(line + b"\n")
        return line

    def _match(self, pattern, value, path):
        if isinstance(pattern, str) and pattern == "<any>":
            return
        if isinstance(pattern, str) and _CAPTURE.match(pattern):
            name = _CAPTURE.match(pattern).group(1)
            if name not in self.variables:
                self.variables[name] = value
                return
            pattern = self.variables[name]
            if not _same_json(pattern, value):
                raise ScriptError("%s: expected %s (${%s}), got %s" % (
                    path, json.dumps(pattern), name, json.dumps(value)))
            return
        if isinstance(pattern, dict):
            if not isinstance(value, dict):
                raise ScriptError("%s: expected an object, got %s" % (path, json.dumps(value)))
            for key, sub in pattern.items():
                if key not in value:
                    raise ScriptError("%s: member %r missing" % (path, key))
                self._match(sub, value[key], "%s.%s" % (path, key))
            return
        if isinstance(pattern, list):
            if not isinstance(value, list) or len(value) != len(pattern):
                raise ScriptError("%s: expected %s, got %s" % (path, json.dumps(pattern), json.dumps(value)))
            for i, (p, v) in enumerate(zip(pattern, value)):
                self._match(p, v, "%s[%d]" % (path, i))
            return
        if not _same_json(pattern, value):
            raise ScriptError("%s: expected %s, got %s" % (path, json.dumps(pattern), json.dumps(value)))

    def expect(self, pattern):
        """Read a line that matches `pattern` (object or JSON text); returns it decoded."""
        if isinstance(pattern, str):
            pattern = json.loads(pattern)
        line = self.readline()
        if line is None:
            raise ScriptError("expected %s, got end of stream" % json.dumps(pattern))
        try:
            value = wire.decode(line)
        except ValueError as e:
            raise ScriptError("expected %s, got a line that is not JSON (%s): %r" % (
                json.dumps(pattern), e, line[:200]))
        if not isinstance(value, dict):
            raise ScriptError("expected an object, got %r" % line[:200])
        try:
            self._match(pattern, value, "line")
        except ScriptError as e:
            raise ScriptError("%s in %s" % (e, line[:300].decode("utf-8", "replace")))
        return value

    def expect_line(self, text):
        line = self.readline()
        want = text.encode("utf-8") if isinstance(text, str) else text
        if line != want:
            raise ScriptError("expected the line %r, got %r" % (want, line))

    def drain(self):
        """Read (and record) whatever comes until the peer closes."""
        while True:
            try:
                line = self.readline()
            except ScriptError as e:
                if "no line within" in str(e):
                    raise
                return   # a reset ends it too
            if line is None:
                return

    def expect_eof(self):
        line = self.readline()
        if line is not None:
            raise ScriptError("expected end of stream, got %r" % line[:200])

    # -- writing -------------------------------------------------------------

    def substitute(self, text):
        def repl(m):
            name = m.group(1) or m.group(2)
            if name not in self.variables:
                raise ScriptError("${%s} was never captured" % name)
            value = self.variables[name]
            if m.group(1) or not isinstance(value, str):
                return json.dumps(value)
            return value
        return _SUBST.sub(repl, text)

    def sendraw(self, data):
        self._ensure()
        try:
            self.conn.sendall(data)
        except (OSError, ssl.SSLError) as e:
            raise ScriptError("write failed: %s" % e)
        self._log(">> %r" % data[:200])

    def send(self, message):
        """Write a line: a JSON text as it is, or an object encoded."""
        if not isinstance(message, (str, bytes)):
            message = wire.encode(message)
        elif isinstance(message, str):
            message = message.encode("utf-8") + b"\n"
        else:
            message = message + b"\n"
        self.sendraw(message)

    # -- scripts ---------------------------------------------------------------

    def run_command(self, line):
        verb, _, arg = line.strip().partition(" ")
        arg = arg.strip()
        if verb == "accept":
            self.accept()
        elif verb == "connect":
            self.connect()
        elif verb == "expect":
            self.expect(self.substitute_pattern(arg))
        elif verb == "expect-many":
            count, _, pattern = arg.partition(" ")
            pattern = self.substitute_pattern(pattern)
            for _ in range(int(count)):
                self.expect(pattern)
        elif verb == "expect-line":
            self.expect_line(arg)
        elif verb == "expect-eof":
            self.expect_eof()
        elif verb == "expect-sni":
            self._ensure()
            want = None if arg == "-" else arg
            if self.sni != want:
                raise ScriptError("expected server name %r, got %r" % (want, self.sni))
        elif verb == "expect-tls":
            self._ensure()
            is_tls = isinstance(self.conn, ssl.SSLSocket)
            if is_tls != (arg == "yes"):
                raise ScriptError("the connection is %s" % ("TLS" if is_tls else "plain"))
        elif verb == "send":
            self.send(self.substitute(arg))
        elif verb == "sendraw":
            self.sendraw(unescape(self.substitute(arg)))
        elif verb == "close":
            self._ensure()
            self.close()
        elif verb == "drain":
            self.drain()
        elif verb == "expect-handshake-failure":
            self.accept(expect_failure=True)
        elif verb == "wait-file":
            deadline = time.monotonic() + self.timeout
            while not os.path.exists(arg):
                if time.monotonic() > deadline:
                    raise ScriptError("%s did not appear within %g s" % (arg, self.timeout))
                time.sleep(0.02)
        elif verb == "print":
            print(arg, flush=True)
        else:
            raise ScriptError("unknown command %r" % verb)

    def substitute_pattern(self, text):
        try:
            return json.loads(text)
        except ValueError as e:
            raise ScriptError("pattern is not JSON (%s): %s" % (e, text))

    def run(self, script):
        """Run a script (text or list of lines); raises ScriptError naming the failed line."""
        lines = script.splitlines() if isinstance(script, str) else list(script)
        for number, line in enumerate(lines, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            try:
                self.run_command(line)
            except ScriptError as e:
                raise ScriptError("script line %d (%s): %s" % (number, line.strip()[:80], e))


def write_ready_file(path, port):
    fd, tmp = tempfile.mkstemp(prefix=".ready-", dir=os.path.dirname(os.path.abspath(path)))
    with os.fdopen(fd, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main(argv=None):
    p = argparse.ArgumentParser(description="Scripted peer for Zelvo protocol tests",
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog=__doc__.split("\n\n", 1)[1])
    role = p.add_mutually_exclusive_group(required=True)
    role.add_argument("--listen", type=int, metavar="PORT", help="act as the server (0: free port)")
    role.add_argument("--connect", metavar="HOST:PORT", help="act as a client")
    p.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    p.add_argument("--cert", help="TLS certificate (server role); plain TCP without it")
    p.add_argument("--key", help="TLS key (server role)")
    p.add_argument("--cafile", help="CA to verify the server with (client role); plain without it")
    p.add_argument("--server-name", help="TLS server name to send (client role; default the host)")
    p.add_argument("--script", help="script file, '-' for standard input")
    p.add_argument("-e", dest="commands", action="append", default=[], help="one script command")
    p.add_argument("--ready-file", help="write the port here once listening")
    p.add_argument("--transcript", help="append every received line to this file")
    p.add_argument("--timeout", type=float, default=30.0, help="seconds each step may wait")
    p.add_argument("-v", "--verbose", action="store_true", help="print every line sent and received")
    args = p.parse_args(argv)

    script = list(args.commands)
    if args.script:
        if args.script == "-":
            script += sys.stdin.read().splitlines()
        else:
            with open(args.script, encoding="utf-8") as f:
                script += f.read().splitlines()

    connect = None
    if args.connect:
        host, _, port = args.connect.rpartition(":")
        connect = (host, int(port))
    try:
        peer = ScriptedPeer(listen=args.listen, host=args.host, certfile=args.cert, keyfile=args.key,
                            connect=connect, cafile=args.cafile, server_name=args.server_name,
                            timeout=args.timeout, transcript=args.transcript, verbose=args.verbose)
    except (OSError, ssl.SSLError) as e:
        print("scripted: cannot start: %s" % e, flush=True)
        return 2
    try:
        if args.listen is not None:
            if args.ready_file:
                write_ready_file(args.ready_file, peer.port)
            print("listening on %d" % peer.port, flush=True)
        peer.run(script)
    except (ScriptError, OSError) as e:
        print("scripted: %s" % e, flush=True)
        return 1
    finally:
        peer.shutdown()
    print("script done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
