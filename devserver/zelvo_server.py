#!/usr/bin/env python3
"""Reference chat server for Zelvo Messenger (Python 3 standard library only).

Newline-delimited JSON over TLS or plain TCP.  A connection starts with
`login` (then stays open as a session) or with one of the one-shot requests
(`create_account`, `verify_account`, `request_reset`, `reset_password`),
which get one reply line before the server closes the connection.

Verification and reset codes are printed to standard output instead of
being e-mailed.  Every diagnostic is one line on standard output.
"""

import argparse
import asyncio
import datetime
import errno
import json
import os
import shlex
import signal
import socket
import ssl
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from accounts import AccountStore, name_problem  # noqa: E402
import wire  # noqa: E402
import release_service  # noqa: E402

DEFAULT_PORT = 2005
DEFAULT_SIZE_LIMIT = 100 * 1024 * 1024
DEFAULT_BLACKFILES = ["exe", "bat", "cmd", "com", "scr", "msi", "vbs", "ps1"]
DEFAULT_MAX_STATUS_LENGTH = 100
# Before login only short request lines are expected.
PRELOGIN_MAX_LINE = 64 * 1024
ONE_SHOT_ACTIONS = ("create_account", "verify_account", "request_reset", "reset_password")


def log(text):
    print(text, flush=True)


def local_timestamp():
    now = datetime.datetime.now()
    return now.isoformat() if now.microsecond else now.strftime("%Y-%m-%dT%H:%M:%S")


def format_size(size):
    if size < 1024:
        return "%d bytes" % size
    for unit, scale in (("KB", 1024), ("MB", 1024 ** 2), ("GB", 1024 ** 3)):
        if size < scale * 1024 or unit == "GB":
            return "%.1f %s" % (size / scale, unit)
    return str(size)


def file_extension(filename):
    """Lower-case extension without the dot ('' when none).

    Trailing dots and spaces are ignored, as Windows ignores them when it
    opens the file, so "x.exe." counts as an .exe.
    """
    base = filename.replace("\\", "/").rsplit("/", 1)[-1].rstrip(". ")
    stem = base.lstrip(".")
    if "." not in stem:
        return ""
    return stem.rsplit(".", 1)[1].casefold()


def base64_size(data):
    """Decoded byte count of a Base64 text (without decoding it)."""
    n = len(data)
    pad = 2 if data.endswith("==") else 1 if data.endswith("=") else 0
    return max(0, n * 3 // 4 - pad)


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


class Config:
    """Server settings; every value can come from a JSON file or the command line."""

    FIELDS = {
        "host": "localhost",
        "port": DEFAULT_PORT,
        "certfile": None,
        "keyfile": None,
        "accounts": "accounts.json",
        "size_limit": DEFAULT_SIZE_LIMIT,
        "blackfiles": DEFAULT_BLACKFILES,
        "max_status_length": DEFAULT_MAX_STATUS_LENGTH,
        # "auto": accounts created with an e-mail address must be verified;
        # "always" / "never" force it either way.
        "verification": "auto",
        "login_timeout": 60.0,
        # Longest line accepted from a logged-in client, 0 for no limit.
        "max_line": 0,
        # Bytes a second at which file data goes on to its receiver, 0 for
        # as fast as the receiver takes it: a slow network, made on loopback.
        "relay_rate": 0,
    }

    def __init__(self, **values):
        for key, default in self.FIELDS.items():
            setattr(self, key, list(default) if isinstance(default, list) else default)
        self.update(values, skip_none=False)

    def update(self, values, skip_none=True):
        """Take settings from a mapping; None means "not given" unless skip_none is off."""
        for key, value in values.items():
            if key not in self.FIELDS:
                raise ValueError("unknown setting: %s" % key)
            if value is not None or not skip_none:
                setattr(self, key, value)
        self.blackfiles = [str(e).lstrip(".").casefold() for e in self.blackfiles if str(e).strip(".")]
        if self.verification not in ("auto", "always", "never"):
            raise ValueError("verification must be auto, always or never")
        if bool(self.certfile) != bool(self.keyfile):
            raise ValueError("a certificate needs its key and a key its certificate")

    @property
    def tls(self):
        return bool(self.certfile)


class Session:
    """One connection: its writer and, once logged in, its user."""

    def __init__(self, writer):
        self.writer = writer
        self.user = None
        self.status = "online"
        self.closed = False
        # While a line goes out slowly, what else is sent waits here.
        self.held = None
        peer = writer.get_extra_info("peername")
        self.peer = "%s:%s" % peer[:2] if peer else "?"

    def send(self, message):
        self.send_raw(wire.encode(message))

    def send_raw(self, data):
        if self.held is not None:
            self.held.append(data)
            return
        self._write(data)

    async def send_slowly(self, message, rate):
        """Sends `message` at about `rate` bytes a second, in tenths of a
        second; what else is sent meanwhile follows the whole line."""
        data = wire.encode(message)
        step = max(1, rate // 10)
        self.held = []
        try:
            for start in range(0, len(data), step):
                self._write(data[start:start + step])
                await self.drain()
                if self.closed:
                    return
                await asyncio.sleep(0.1)
        finally:
            held, self.held = self.held, None
            for waiting in held:
                self._write(waiting)

    def _write(self, data):
        if self.closed or self.writer.transport.is_closing():
            return
        try:
            self.writer.write(data)
        except (ConnectionError, RuntimeError):
            self.close()

    async def drain(self):
        if self.closed:
            return
        try:
            await self.writer.drain()
        except (ConnectionError, ssl.SSLError, RuntimeError):
            self.close()

    def close(self):
        if not self.closed:
            self.closed = True
            try:
                self.writer.close()
            except (ConnectionError, RuntimeError):
                pass


class Transfer:
    def __init__(self, transfer_id, sender, receiver, files):
        self.id = transfer_id
        self.sender = sender
        self.receiver = receiver
        self.files = files
        self.accepted = False


class ChatServer:
    def __init__(self, config, accounts=None, log=log):
        self.log = log
        self.config = config
        self.accounts = accounts if accounts is not None else AccountStore(config.accounts)
        self.sessions = {}     # user name -> logged-in Session
        self.transfers = {}    # transfer id -> Transfer
        self.port = None
        self._addresses = []
        self._servers = []
        self._handlers = set()
        self._paused = False
        # While paused: the port held bound on every address, not listening.
        self._held = []

    # -- start and stop ----------------------------------------------------

    def ssl_context(self):
        if not self.config.tls:
            return None
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(self.config.certfile, self.config.keyfile)
        return ctx

    def _bind(self):
        """Listening sockets for every address of the host, all on one port."""
        infos = socket.getaddrinfo(self.config.host, self.config.port, type=socket.SOCK_STREAM,
                                   flags=socket.AI_PASSIVE)
        addresses = []
        for family, type_, proto, _, addr in infos:
            if all((family, addr[0]) != (f, a[0]) for f, _, _, a in addresses):
                addresses.append((family, type_, proto, addr))
        self._addresses = addresses
        return listen_on_all(addresses, self.config.port)

    async def start(self):
        loop = asyncio.get_running_loop()
        loop.set_exception_handler(self._loop_exception)
        sockets, self.port = self._bind()
        await self._serve_on(sockets)
        return self.port

    async def _serve_on(self, sockets):
        ctx = self.ssl_context()
        tls = {"ssl": ctx, "ssl_handshake_timeout": 15} if ctx else {}
        for sock in sockets:
            self._servers.append(await asyncio.start_server(
                self._handle, sock=sock, limit=wire.READ_CHUNK, **tls))

    async def _close_everything(self):
        for srv in self._servers:
            srv.close()
        for session in list(self.sessions.values()):
            session.close()
        for task in list(self._handlers):
            task.cancel()
        for srv in self._servers:
            await srv.wait_closed()
        self._servers = []
        # Each handler ends its session on its way out.
        await asyncio.gather(*self._handlers, return_exceptions=True)

    async def stop(self):
        await self._close_everything()
        self._release_held()

    async def pause(self):
        """Drops every connection and stops listening, as a server that went
        down does, but keeps the port: it stays bound on every address
        without listening (connects are refused, and no other program's
        pick of a free port takes it) until resume(). Accounts are kept.
        False when already paused."""
        if self._paused or not self._servers:
            return False
        self._paused = True
        await self._close_everything()
        for family, type_, proto, addr in self._addresses:
            try:
                self._held.append(_bind_one(family, type_, proto, addr, self.port))
            except OSError as e:
                # Someone took it in the moment between: resume may fail.
                self.log("Cannot hold port %d on %s: %s" % (self.port, addr[0], e.strerror))
        self.transfers.clear()
        self.log("stopped listening on %d, every connection dropped" % self.port)
        return True

    async def resume(self):
        """Listens again on the port the server had before pause(). False
        when not paused; raises OSError when the port cannot be had."""
        if not self._paused:
            return False
        # Bound beside the held sockets (both reuse the address, and those
        # do not listen); those go only once the new ones listen.
        sockets, _ = listen_on_all(self._addresses, self.port)
        self._release_held()
        self._paused = False
        await self._serve_on(sockets)
        return True

    def _release_held(self):
        for sock in self._held:
            sock.close()
        self._held = []

    def _loop_exception(self, loop, context):
        exc = context.get("exception")
        if isinstance(exc, (ssl.SSLError, ConnectionError, TimeoutError)):
            self.log("Connection failed: %s" % exc)
            return
        self.log("Server error: %s" % (exc or context.get("message")))

    # -- connections -------------------------------------------------------

    async def _handle(self, reader, writer):
        task = asyncio.current_task()
        self._handlers.add(task)
        session = Session(writer)
        lines = wire.AsyncLineReader(reader, PRELOGIN_MAX_LINE)
        try:
            if not self.config.tls and await self._opens_with_tls_hello(reader, lines):
                # A plain server cannot read a TLS handshake: close at once, as a
                # server without TLS would, so the client falls back without waiting.
                self.log("TLS handshake from %s on a plain port; closing" % session.peer)
                return
            try:
                line = await asyncio.wait_for(lines.readline(), self.config.login_timeout)
            except asyncio.TimeoutError:
                return
            if line is None:
                return
            try:
                request = wire.decode(line)
            except ValueError:
                self.log("Not JSON from %s; closing" % session.peer)
                return
            action = request.get("action") if isinstance(request, dict) else None
            if action == "login":
                if self._login(session, request):
                    lines.set_max_line(self.config.max_line)
                    await self._session_loop(session, lines)
            elif action in ONE_SHOT_ACTIONS:
                session.send(getattr(self, "_one_shot_" + action)(request))
            else:
                session.send({"status": "error", "reason": "Not logged in."})
            await session.drain()
        except wire.LineTooLong as e:
            self.log("Line too long (%d bytes so far) from %s; closing" % (e.args[0], session.user or session.peer))
        except (ConnectionError, ssl.SSLError) as e:
            if session.user:
                self.log("Connection of %s failed: %s" % (session.user, e))
        except OSError as e:   # e.g. the accounts file could not be written
            self.log("Request from %s failed: %s" % (session.user or session.peer, e))
        except asyncio.CancelledError:
            pass
        finally:
            self._handlers.discard(task)
            self._end_session(session)
            session.close()

    async def _opens_with_tls_hello(self, reader, lines):
        try:
            first = await asyncio.wait_for(reader.read(wire.READ_CHUNK), self.config.login_timeout)
        except asyncio.TimeoutError:
            lines.mark_eof()  # silent peer: handled like one that hung up
            return False
        if first[:1] == b"\x16":
            return True
        if first:
            lines.feed(first)
        else:
            lines.mark_eof()
        return False

    async def _session_loop(self, session, lines):
        while not session.closed:
            line = await lines.readline()
            if line is None or session.closed:
                return
            if not line.strip():
                continue
            try:
                message = wire.decode(line)
            except ValueError:
                self.log("Ignoring a line that is not JSON from %s" % session.user)
                continue
            if not isinstance(message, dict):
                continue
            action = message.get("action")
            handler = self.SESSION_HANDLERS.get(action) if isinstance(action, str) else None
            if handler is None:
                self.log("Ignoring unknown action %r from %s" % (action, session.user))
                continue
            try:
                result = handler(self, session, message)
                if asyncio.iscoroutine(result):
                    await result
            except Exception as e:  # a fault here must not end the whole session
                self.log("Error handling %s from %s: %r" % (action, session.user, e))
            await session.drain()

    # -- login and presence ------------------------------------------------

    def _login(self, session, request):
        user, password = request.get("user"), request.get("pass")
        refusal = self.accounts.check_login(user, password)
        if refusal:
            self.log("Login refused for %r: %s" % (user, refusal))
            session.send({"status": "error", "reason": refusal})
            return False
        old = self.sessions.get(user)
        if old is not None:
            self.log("%s logged in again; closing the older session" % user)
            old.user = None
            old.close()
        session.user = user
        self.sessions[user] = session
        self.log("%s logged in from %s" % (user, session.peer))
        # The reply and the list go out in one write, as one packet.
        session.send_raw(wire.encode({"status": "ok"}) + wire.encode(
            {"action": "contact_list", "contacts": self._contact_objects(user)}))
        self._notify_watchers(user)
        return True

    def _end_session(self, session):
        user = session.user
        if user is None or self.sessions.get(user) is not session:
            return
        del self.sessions[user]
        session.user = None
        self.log("%s disconnected" % user)
        for tid, t in list(self.transfers.items()):
            if user not in (t.sender, t.receiver):
                continue
            del self.transfers[tid]
            if t.receiver == user and t.sender in self.sessions:
                self.sessions[t.sender].send({"action": "file_offer_failed", "to": user,
                                              "reason": "User went offline.", "transfer_id": tid})
        self._notify_watchers(user)

    def _visible_online(self, viewer, user):
        """Whether `viewer` sees `user` online: a user who blocked you looks offline."""
        return user in self.sessions and not self.accounts.has_blocked(user, viewer)

    def _contact_object(self, viewer, entry):
        user = entry["user"]
        obj = {"user": user, "online": self._visible_online(viewer, user),
               "blocked": int(bool(entry.get("blocked")))}
        if obj["online"]:
            obj["status_text"] = self.sessions[user].status
        rec = self.accounts.get(user)
        obj["is_admin"] = bool(rec and rec.get("is_admin"))
        return obj

    def _contact_objects(self, viewer):
        return [self._contact_object(viewer, e) for e in self.accounts.contacts(viewer)]

    def _status_message(self, viewer, user):
        msg = {"action": "contact_status", "user": user, "online": self._visible_online(viewer, user)}
        if msg["online"]:
            msg["status_text"] = self.sessions[user].status
        return msg

    def _notify_watchers(self, user):
        for watcher in self.accounts.watchers(user):
            target = self.sessions.get(watcher)
            if target is not None and not self.accounts.has_blocked(user, watcher):
                target.send(self._status_message(watcher, user))

    def _send_to_watchers(self, user, message):
        for watcher in self.accounts.watchers(user):
            target = self.sessions.get(watcher)
            if target is not None:
                target.send(message)

    # -- one-shot requests -------------------------------------------------

    def _needs_verification(self, email):
        mode = self.config.verification
        return mode == "always" or (mode == "auto" and bool(email and email.strip()))

    def _one_shot_create_account(self, req):
        user, password, email = req.get("user"), req.get("pass"), req.get("email", "")
        if not isinstance(email, str):
            email = ""
        verify = self._needs_verification(email)
        ok, reason, code = self.accounts.create(user, password, email, verified=not verify)
        if not ok:
            self.log("Account %r not created: %s" % (user, reason))
            return {"action": "create_account_failed", "reason": reason}
        if verify:
            self.log("verification code for %s: %s" % (user, code))
            return {"action": "verify_pending"}
        self.log("Account %s created" % user)
        return {"action": "create_account_success"}

    def _one_shot_verify_account(self, req):
        user = req.get("user")
        ok, reason = self.accounts.verify(user, req.get("code"))
        if not ok:
            return {"status": "error", "reason": reason}
        self.log("Account %s verified" % user)
        return {"status": "ok"}

    def _one_shot_request_reset(self, req):
        identifier = req.get("identifier")
        if not isinstance(identifier, str) or not identifier.strip():
            return {"status": "error", "reason": "Please enter email or username."}
        name = self.accounts.find(identifier.strip())
        if name is None:
            self.log("Reset requested for unknown account %r" % identifier)
        else:
            self.log("reset code for %s: %s" % (name, self.accounts.start_reset(name)))
        # The same answer whether or not the account exists: the account is
        # named by the identifier itself (the next step accepts a user name
        # or an e-mail address), never by the user name an address belongs to.
        return {"status": "ok", "user": identifier.strip()}

    def _one_shot_reset_password(self, req):
        ok, reason = self.accounts.finish_reset(req.get("user"), req.get("code"), req.get("new_pass"))
        if not ok:
            return {"status": "error", "reason": reason}
        self.log("Password of %s changed by reset" % self.accounts.find(req.get("user")))
        return {"status": "ok"}

    # -- session requests --------------------------------------------------

    def _on_msg(self, session, req):
        to, text, when = req.get("to"), req.get("msg"), req.get("time")
        if not isinstance(to, str) or not isinstance(text, str):
            return
        if not isinstance(when, str):
            when = local_timestamp()
        reason = None
        if not self.accounts.exists(to):
            reason = "User %s does not exist." % to
        elif self.accounts.has_blocked(to, session.user):
            reason = "%s is not accepting your messages." % to
        elif to not in self.sessions:
            reason = "%s is offline." % to
        if reason:
            session.send({"action": "msg_failed", "to": to, "reason": reason})
            return
        # The sender is the session's user, whatever `from` the client wrote.
        self.sessions[to].send({"action": "msg", "from": session.user, "to": to,
                                "time": when, "msg": text})

    def _on_set_status(self, session, req):
        text = req.get("status_text")
        if not isinstance(text, str) or not text:
            return
        limit = self.config.max_status_length
        if is_int(limit) and limit > 0:
            text = text[:limit]
        session.status = text
        self._notify_watchers(session.user)

    def _on_add_contact(self, session, req):
        to = req.get("to")
        to = to.strip() if isinstance(to, str) else ""
        reason = None
        if not to:
            reason = "Username cannot be blank."
        elif to == session.user:
            reason = "You cannot add yourself as a contact."
        elif not self.accounts.exists(to):
            reason = "User %s does not exist." % to
        elif self.accounts.contact_entry(session.user, to) is not None:
            reason = "%s is already in your contacts." % to
        if reason:
            session.send({"action": "add_contact_failed", "reason": reason})
            return
        self.accounts.add_contact(session.user, to)
        entry = self.accounts.contact_entry(session.user, to)
        session.send({"action": "add_contact_success",
                      "contact": self._contact_object(session.user, entry)})

    def _set_block(self, session, req, blocked):
        to = req.get("to")
        if not isinstance(to, str) or not self.accounts.set_blocked(session.user, to, blocked):
            return
        # The blocked user now sees this user offline (or online again).
        target = self.sessions.get(to)
        if target is not None and self.accounts.contact_entry(to, session.user) is not None:
            target.send(self._status_message(to, session.user))

    def _on_block_contact(self, session, req):
        self._set_block(session, req, True)

    def _on_unblock_contact(self, session, req):
        self._set_block(session, req, False)

    def _on_delete_contact(self, session, req):
        to = req.get("to")
        if isinstance(to, str):
            self.accounts.remove_contact(session.user, to)

    def _on_server_info(self, session, req):
        session.send({"action": "server_info_response", "port": self.port,
                      "total_users": len(self.accounts.names()),
                      "online_users": len(self.sessions),
                      "size_limit": self.config.size_limit,
                      "blackfiles": list(self.config.blackfiles),
                      "max_status_length": self.config.max_status_length})

    def _on_logout(self, session, req):
        session.close()

    # -- files ---------------------------------------------------------------

    def _file_problem(self, filename, size):
        ext = file_extension(filename)
        if ext and ext in self.config.blackfiles:
            return "Files of type .%s are not allowed." % ext
        limit = self.config.size_limit
        if is_int(limit) and limit > 0 and size > limit:
            return "%s is larger than the limit of %s." % (filename, format_size(limit))
        return None

    def _on_file_offer(self, session, req):
        to, files, tid = req.get("to"), req.get("files"), req.get("transfer_id")
        if not isinstance(to, str) or not isinstance(tid, str):
            return

        def fail(reason):
            session.send({"action": "file_offer_failed", "to": to, "reason": reason,
                          "transfer_id": tid})

        if not tid or len(tid) > 64 or tid in self.transfers:
            return fail("Invalid transfer id.")
        if not isinstance(files, list) or not files or not all(
                isinstance(f, dict) and isinstance(f.get("filename"), str) and f["filename"]
                and is_int(f.get("size")) and f["size"] >= 0 for f in files):
            return fail("Invalid file list.")
        if to == session.user:
            return fail("You cannot send files to yourself.")
        if not self.accounts.exists(to):
            return fail("User %s does not exist." % to)
        if self.accounts.has_blocked(to, session.user):
            return fail("%s is not accepting your files." % to)
        if to not in self.sessions:
            return fail("%s is offline." % to)
        files = [{"filename": f["filename"], "size": f["size"]} for f in files]
        for f in files:
            problem = self._file_problem(f["filename"], f["size"])
            if problem:
                return fail(problem)
        self.transfers[tid] = Transfer(tid, session.user, to, files)
        self.sessions[to].send({"action": "file_offer", "from": session.user,
                                "files": files, "transfer_id": tid})

    def _answered_transfer(self, session, req):
        tid = req.get("transfer_id")
        t = self.transfers.get(tid) if isinstance(tid, str) else None
        if t is None or t.receiver != session.user or t.accepted:
            return None
        return t

    def _on_file_accept(self, session, req):
        t = self._answered_transfer(session, req)
        if t is None:
            return
        t.accepted = True
        sender = self.sessions.get(t.sender)
        if sender is not None:
            sender.send({"action": "file_accepted", "transfer_id": t.id, "to": t.receiver,
                         "files": t.files})

    def _on_file_decline(self, session, req):
        t = self._answered_transfer(session, req)
        if t is None:
            return
        del self.transfers[t.id]
        sender = self.sessions.get(t.sender)
        if sender is not None:
            sender.send({"action": "file_declined", "transfer_id": t.id, "to": t.receiver,
                         "files": t.files})

    async def _on_file_data(self, session, req):
        tid, files = req.get("transfer_id"), req.get("files")
        t = self.transfers.get(tid) if isinstance(tid, str) else None
        if t is None or t.sender != session.user or not t.accepted:
            return
        del self.transfers[tid]

        def fail(reason):
            session.send({"action": "file_offer_failed", "to": t.receiver, "reason": reason,
                          "transfer_id": tid})

        if not isinstance(files, list) or not all(
                isinstance(f, dict) and isinstance(f.get("filename"), str)
                and isinstance(f.get("data"), str) for f in files):
            return fail("Invalid file data.")
        offered = [f["filename"] for f in t.files]
        for f in files:
            if f["filename"] not in offered:
                return fail("%s was not part of the offer." % f["filename"])
            offered.remove(f["filename"])
            problem = self._file_problem(f["filename"], base64_size(f["data"]))
            if problem:
                return fail(problem)
        receiver = self.sessions.get(t.receiver)
        if receiver is None:
            return fail("%s is offline." % t.receiver)
        data = {"action": "file_data", "from": session.user, "transfer_id": tid,
                "files": [{"filename": f["filename"], "data": f["data"]} for f in files]}
        if is_int(self.config.relay_rate) and self.config.relay_rate > 0:
            await receiver.send_slowly(data, self.config.relay_rate)
            return
        receiver.send(data)
        # Let the receiver take the (possibly large) line before reading more.
        await receiver.drain()

    # -- administration ----------------------------------------------------

    ADMIN_HELP = [
        "Commands: /help, /users, /online",
        "/create <user> <password> [email]: create an account",
        "/ban <user>, /unban <user>: ban (and disconnect) or unban a user",
        "/kick <user>: disconnect a user",
        "/alert <message>: send an alert to everyone online",
        "/admin <user>, /unadmin <user>: make or unmake an administrator",
        "/passwd <user> <password>: set a user's password",
    ]

    def _on_admin_cmd(self, session, req):
        cmd = req.get("cmd")
        if not isinstance(cmd, str):
            return
        for text in self.run_admin_command(session.user, cmd):
            session.send({"action": "admin_response", "response": text})

    def run_admin_command(self, caller, cmd):
        """Reply rows for one console command of `caller`."""
        name, _, rest = cmd.strip().partition(" ")
        name = name.casefold()
        rest = rest.strip()
        if name == "help":
            return list(self.ADMIN_HELP)
        rec = self.accounts.get(caller)
        if not (rec and rec.get("is_admin")):
            return ["Error: You are not an administrator."]
        handler = getattr(self, "_admin_" + name, None) if name.isalpha() else None
        if handler is None:
            return ["Error: Unknown command '%s'. Type /help for the list." % name]
        try:
            args = shlex.split(rest) if name != "alert" else [rest]
        except ValueError as e:
            return ["Error: %s" % e]
        self.log("Admin %s: /%s" % (caller, name))
        return handler(caller, args)

    def _target(self, args, usage):
        if len(args) != 1:
            return None, ["Error: Usage: %s" % usage]
        if not self.accounts.exists(args[0]):
            return None, ["Error: User %s does not exist." % args[0]]
        return args[0], None

    def _admin_users(self, caller, args):
        rows = []
        for name in self.accounts.names():
            rec = self.accounts.get(name)
            flags = [f for f, on in (("admin", rec.get("is_admin")), ("banned", rec.get("banned")),
                                     ("online", name in self.sessions)) if on]
            rows.append(name + (" (%s)" % ", ".join(flags) if flags else ""))
        return rows or ["No users."]

    def _admin_online(self, caller, args):
        return ["Online: %s" % (", ".join(sorted(self.sessions)) or "nobody")]

    def _admin_create(self, caller, args):
        if len(args) not in (2, 3):
            return ["Error: Usage: /create <user> <password> [email]"]
        ok, reason, _ = self.accounts.create(args[0], args[1], args[2] if len(args) == 3 else "")
        return ["User %s created." % args[0]] if ok else ["Error: %s" % reason]

    def _admin_passwd(self, caller, args):
        if len(args) != 2 or not args[1]:
            return ["Error: Usage: /passwd <user> <password>"]
        if not self.accounts.exists(args[0]):
            return ["Error: User %s does not exist." % args[0]]
        self.accounts.set_password(args[0], args[1])
        return ["Password of %s changed." % args[0]]

    def ban(self, user):
        self.accounts.set_flag(user, "banned", True)
        target = self.sessions.get(user)
        if target is not None:
            target.send({"action": "banned_kick"})
            self._end_session(target)
            target.close()

    def _admin_ban(self, caller, args):
        user, error = self._target(args, "/ban <user>")
        if error:
            return error
        if user == caller:
            return ["Error: You cannot ban yourself."]
        self.ban(user)
        return ["User %s banned." % user]

    def _admin_unban(self, caller, args):
        user, error = self._target(args, "/unban <user>")
        if error:
            return error
        self.accounts.set_flag(user, "banned", False)
        return ["User %s unbanned." % user]

    def _admin_kick(self, caller, args):
        user, error = self._target(args, "/kick <user>")
        if error:
            return error
        target = self.sessions.get(user)
        if target is None:
            return ["Error: %s is not online." % user]
        self._end_session(target)
        target.close()
        return ["User %s disconnected." % user]

    def alert(self, message):
        for target in list(self.sessions.values()):
            target.send({"action": "server_alert", "message": message})
        return len(self.sessions)

    def _admin_alert(self, caller, args):
        if not args[0]:
            return ["Error: Usage: /alert <message>"]
        return ["Alert sent to %d user(s)." % self.alert(args[0])]

    def set_admin(self, user, value):
        self.accounts.set_flag(user, "is_admin", value)
        self._send_to_watchers(user, {"action": "admin_status_change", "user": user,
                                      "is_admin": bool(value)})

    def _admin_admin(self, caller, args):
        user, error = self._target(args, "/admin <user>")
        if error:
            return error
        self.set_admin(user, True)
        return ["%s is now an administrator." % user]

    def _admin_unadmin(self, caller, args):
        user, error = self._target(args, "/unadmin <user>")
        if error:
            return error
        self.set_admin(user, False)
        return ["%s is no longer an administrator." % user]

    SESSION_HANDLERS = {
        "msg": _on_msg,
        "set_status": _on_set_status,
        "add_contact": _on_add_contact,
        "block_contact": _on_block_contact,
        "unblock_contact": _on_unblock_contact,
        "delete_contact": _on_delete_contact,
        "server_info": _on_server_info,
        "admin_cmd": _on_admin_cmd,
        "file_offer": _on_file_offer,
        "file_accept": _on_file_accept,
        "file_decline": _on_file_decline,
        "file_data": _on_file_data,
        "logout": _on_logout,
    }


def apply_seed(accounts, seed):
    """Create the accounts a seed names (existing ones keep their password).

    seed: {"users": [{"user", "pass", "email", "admin", "banned",
                      "contacts": ["name" or {"user", "blocked"}]}]} or that list.
    """
    users = seed.get("users", []) if isinstance(seed, dict) else seed
    if not isinstance(users, list):
        raise ValueError("seed: 'users' must be a list")
    for entry in users:
        name = entry.get("user")
        if accounts.exists(name):
            continue
        problem = name_problem(name)
        ok, reason, _ = accounts.create(name, entry.get("pass"), entry.get("email", ""),
                                        admin=entry.get("admin", False))
        if not ok:
            raise ValueError("seed: cannot create %r: %s" % (name, problem or reason))
        if entry.get("banned"):
            accounts.set_flag(name, "banned", True)
    for entry in users:
        for contact in entry.get("contacts", []):
            if isinstance(contact, str):
                contact = {"user": contact}
            other = contact.get("user")
            if not accounts.exists(other):
                raise ValueError("seed: contact %r of %r does not exist" % (other, entry["user"]))
            if accounts.contact_entry(entry["user"], other) is None:
                accounts.add_contact(entry["user"], other, contact.get("blocked", 0))


# Port 0 on several addresses: the port the kernel picks on the first one may
# be taken on another, so a few fresh picks are tried before giving up.
PORT_PICKS = 10


def _bind_one(family, type_, proto, addr, port):
    sock = socket.socket(family, type_, proto)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if family == socket.AF_INET6:
            sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        sock.bind((addr[0], port) + tuple(addr[2:]))
    except OSError:
        sock.close()
        raise
    return sock


def _listen_one(family, type_, proto, addr, port):
    try:
        sock = _bind_one(family, type_, proto, addr, port)
        try:
            sock.listen(128)
        except OSError:
            sock.close()
            raise
    except OSError as e:
        raise OSError(e.errno, "cannot listen on %s port %d: %s" % (addr[0], port, e.strerror)) from e
    return sock


def _listen_on_every_address(addresses, port):
    sockets = []
    try:
        for family, type_, proto, addr in addresses:
            sock = _listen_one(family, type_, proto, addr, port)
            sockets.append(sock)
            port = sock.getsockname()[1]
    except OSError:
        for sock in sockets:
            sock.close()
        raise
    return sockets, port


def listen_on_all(addresses, port):
    """Listening sockets on one port for every (family, type, proto, sockaddr).

    Either every address listens or none does: a server reachable on some
    addresses of its host name only would let a client that tries another
    address first meet a different program, or nothing. Port 0 picks one
    port that is free on every address. Raises OSError naming the address
    that failed.
    """
    if port == 0 and len(addresses) > 1:
        for _ in range(PORT_PICKS - 1):
            try:
                return _listen_on_every_address(addresses, port)
            except OSError as e:
                if e.errno != errno.EADDRINUSE:
                    raise
    return _listen_on_every_address(addresses, port)


def write_ready_file(path, port):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".ready-", dir=folder)
    with os.fdopen(fd, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def parse_args(argv):
    p = argparse.ArgumentParser(description="Zelvo Messenger reference chat server")
    p.add_argument("--config", help="JSON file with server settings (command line wins)")
    p.add_argument("--host", help="address to listen on (default localhost)")
    p.add_argument("--port", type=int, help="port (default %d; 0 picks a free one)" % DEFAULT_PORT)
    p.add_argument("--cert", dest="certfile", help="TLS certificate chain (PEM); plain TCP without it")
    p.add_argument("--key", dest="keyfile", help="TLS private key (PEM)")
    p.add_argument("--accounts", help="accounts file (default accounts.json)")
    p.add_argument("--seed", help="JSON file of accounts to create at start")
    p.add_argument("--size-limit", type=int, help="largest file in bytes, 0 for none")
    p.add_argument("--blackfiles", help="comma-separated refused extensions, e.g. exe,bat")
    p.add_argument("--max-status-length", type=int)
    p.add_argument("--verification", choices=("auto", "always", "never"),
                   help="when new accounts need an e-mailed code (auto: when an e-mail is given)")
    p.add_argument("--max-line", type=int, help="longest line from a logged-in client, 0 for none")
    p.add_argument("--login-timeout", type=float, help="seconds to wait for a connection's first line")
    p.add_argument("--relay-rate", type=int,
                   help="bytes a second at which file data goes on to its receiver, 0 for no limit")
    p.add_argument("--ready-file", help="write the port here once listening")
    p.add_argument("--release-port", type=int,
                   help="also answer the client's release check on 127.0.0.1 at this port (release_service.py)")
    p.add_argument("--release-offer-update", action="store_true",
                   help="the release service offers a newer release than the client's")
    return p.parse_args(argv)


def build_config(args):
    config = Config()
    if args.config:
        with open(args.config, encoding="utf-8") as f:
            config.update(json.load(f))
    values = {k: getattr(args, k) for k in ("host", "port", "certfile", "keyfile", "accounts",
                                             "size_limit", "max_status_length", "verification",
                                             "max_line", "login_timeout", "relay_rate")}
    if args.blackfiles is not None:
        values["blackfiles"] = [e.strip() for e in args.blackfiles.split(",") if e.strip()]
    config.update(values)
    return config


def start_release_service(port, offer_update):
    """The release service on `port`, or None (said on the output) when it cannot listen."""
    try:
        service = release_service.ReleaseService(port, offer_update, log=log).start()
    except OSError as e:
        log("The release service did not start on 127.0.0.1 port %d: %s" % (port, e.strerror or e))
        return None
    log("release service on %s, %s" % (service.base, "offering a newer release" if offer_update
                                       else "offering the client's own version"))
    return service


async def serve(config, seed=None, ready_file=None, release_port=None, offer_update=False):
    accounts = AccountStore(config.accounts)
    if seed is not None:
        apply_seed(accounts, seed)
    server = ChatServer(config, accounts)
    port = await server.start()
    # The chat server runs without it: the client only fails its update check.
    releases = start_release_service(release_port, offer_update) if release_port is not None else None
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        try:
            loop.add_signal_handler(sig, stop.set)
        except (NotImplementedError, RuntimeError):
            pass
    # SIGUSR1 takes the server down in place and SIGUSR2 brings it back on
    # the same port, accounts kept: a lost connection and a reconnect.
    restarts = asyncio.Lock()
    steps = set()  # the loop keeps only weak references to its tasks

    def run_step(step):
        task = loop.create_task(step())
        steps.add(task)
        task.add_done_callback(steps.discard)

    async def pause():
        async with restarts:
            await server.pause()

    async def resume():
        async with restarts:
            try:
                if await server.resume():
                    log("listening on %d" % server.port)
            except OSError as e:
                log("Cannot listen again: %s" % e)

    for sig, step in ((getattr(signal, "SIGUSR1", None), pause), (getattr(signal, "SIGUSR2", None), resume)):
        if sig is None:
            continue
        try:
            loop.add_signal_handler(sig, run_step, step)
        except (NotImplementedError, RuntimeError):
            pass
    log("Zelvo reference server on %s (%s), accounts in %s" % (
        config.host, "TLS" if config.tls else "plain TCP", config.accounts))
    # The file first: whoever saw the line may look for the file at once.
    if ready_file:
        write_ready_file(ready_file, port)
    log("listening on %d" % port)
    await stop.wait()
    log("Shutting down")
    if releases is not None:
        releases.stop()
    await server.stop()


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        config = build_config(args)
        seed = None
        if args.seed:
            with open(args.seed, encoding="utf-8") as f:
                seed = json.load(f)
        asyncio.run(serve(config, seed, args.ready_file, args.release_port, args.release_offer_update))
    except (OSError, ValueError, ssl.SSLError) as e:
        log("Cannot start the server: %s" % e)
        return 2
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
