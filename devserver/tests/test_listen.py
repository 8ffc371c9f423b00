"""Listening on every address of the host name, on one port, or on none."""

import asyncio
import errno
import socket
import unittest
from unittest import mock

import support
import zelvo_server

V4 = (socket.AF_INET, socket.SOCK_STREAM, socket.IPPROTO_TCP, ("127.0.0.1", 0))
V6 = (socket.AF_INET6, socket.SOCK_STREAM, socket.IPPROTO_TCP, ("::1", 0, 0, 0))


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def occupy(address, port=0):
    """A listening socket of another program on (address, port)."""
    family, type_, proto, addr = address
    sock = socket.socket(family, type_, proto)
    if family == socket.AF_INET6:
        sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    sock.bind((addr[0], port))
    sock.listen()
    return sock


def bindable(address, port):
    """Whether a fresh socket can listen on (address, port) right now."""
    try:
        occupy(address, port).close()
        return True
    except OSError:
        return False


def occupy_only(taken, free):
    """A listener on `taken` whose port is free on `free`, so a test sees the right address fail."""
    for _ in range(20):
        sock = occupy(taken)
        if bindable(free, sock.getsockname()[1]):
            return sock
        sock.close()
    raise unittest.SkipTest("no port free on %s but not on %s" % (free[3][0], taken[3][0]))


def answers(sock):
    """Connects to a listening socket and checks that this very socket accepts it."""
    family = sock.family
    host, port = sock.getsockname()[:2]
    with socket.create_connection((host, port), timeout=10) as client:
        sock.settimeout(10)
        peer, _ = sock.accept()
        with peer:
            return peer.getpeername()[1] == client.getsockname()[1] and peer.family == family


@unittest.skipUnless(ipv6_loopback(), "this machine has no IPv6 loopback address")
class ListenOnAllTest(unittest.TestCase):
    def listen(self, addresses, port):
        sockets, chosen = zelvo_server.listen_on_all(addresses, port)
        for sock in sockets:
            self.addCleanup(sock.close)
        return sockets, chosen

    def test_a_port_taken_on_one_address_is_bound_on_none(self):
        for name, addresses, taken in [("taken on the first address", [V4, V6], V4),
                                       ("taken on the second address", [V4, V6], V6),
                                       ("taken on the second, IPv6 first", [V6, V4], V4)]:
            with self.subTest(name):
                free = V6 if taken is V4 else V4
                busy = occupy_only(taken, free)
                self.addCleanup(busy.close)
                port = busy.getsockname()[1]
                with self.assertRaises(OSError) as caught:
                    zelvo_server.listen_on_all(addresses, port)
                self.assertEqual(caught.exception.errno, errno.EADDRINUSE)
                self.assertIn("cannot listen on %s port %d" % (taken[3][0], port), str(caught.exception))
                self.assertTrue(bindable(free, port), "the free address was left bound")

    def test_port_zero_is_one_port_listening_on_every_address(self):
        sockets, port = self.listen([V6, V4], 0)
        self.assertNotEqual(port, 0)
        self.assertEqual([(s.family, s.getsockname()[1]) for s in sockets],
                         [(socket.AF_INET6, port), (socket.AF_INET, port)])
        for sock in sockets:
            self.assertTrue(answers(sock))

    def test_port_zero_tries_again_when_the_first_pick_is_taken_elsewhere(self):
        # The kernel's pick cannot be steered, so the first pick on IPv4 is
        # made to land on a port that another program holds on IPv6.
        busy = occupy_only(V6, V4)
        self.addCleanup(busy.close)
        taken = busy.getsockname()[1]
        real = zelvo_server._listen_one
        picks = []

        def first_pick_taken(family, type_, proto, addr, port):
            if port == 0:
                picks.append(port)
                if len(picks) == 1:
                    port = taken
            return real(family, type_, proto, addr, port)

        with mock.patch.object(zelvo_server, "_listen_one", side_effect=first_pick_taken):
            sockets, port = self.listen([V4, V6], 0)
        self.assertEqual(len(picks), 2)
        self.assertNotEqual(port, taken)
        self.assertEqual([s.getsockname()[1] for s in sockets], [port, port])
        self.assertTrue(bindable(V4, taken), "the first pick was left bound")


class ServerOnLocalhostTest(unittest.TestCase):
    """The server as run_local.sh starts it: host "localhost", whatever it resolves to here."""

    def localhost_addresses(self):
        infos = socket.getaddrinfo("localhost", None, type=socket.SOCK_STREAM)
        return list(dict.fromkeys((family, addr[0]) for family, _, _, _, addr in infos))

    def start(self, port):
        config = zelvo_server.Config(port=port, host="localhost", accounts=None)
        server = zelvo_server.ChatServer(config, support.seeded_store(), log=lambda text: None)
        loop = asyncio.new_event_loop()
        self.addCleanup(loop.close)
        self.addCleanup(lambda: loop.run_until_complete(server.stop()))
        return loop.run_until_complete(server.start()), server

    def test_listens_on_every_address_of_localhost(self):
        config = zelvo_server.Config(port=0, host="localhost", accounts=None)
        server = support.ServerThread(config, accounts=support.seeded_store()).start()
        self.addCleanup(server.stop)
        for family, address in self.localhost_addresses():
            with self.subTest(address):
                with socket.create_connection((address, server.port), timeout=10) as c:
                    self.assertEqual(c.family, family)
                    c.sendall(b'{"action": "login", "user": "bob", "pass": "bob-pw"}\n')
                    self.assertEqual(c.makefile("rb").readline(), b'{"status": "ok"}\n')

    def test_a_port_taken_on_the_last_address_fails_the_start(self):
        family, address = self.localhost_addresses()[-1]
        busy = socket.socket(family)
        self.addCleanup(busy.close)
        busy.bind((address, 0))
        busy.listen()
        port = busy.getsockname()[1]
        with self.assertRaises(OSError):
            self.start(port)
        for other_family, other in self.localhost_addresses()[:-1]:
            with socket.socket(other_family) as s:
                s.bind((other, port))  # nothing of the failed start holds it


if __name__ == "__main__":
    unittest.main()
