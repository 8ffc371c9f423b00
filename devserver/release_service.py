"""A stand-in for the release service the client asks for updates.

The client built by ./run.sh asks this service, on loopback, instead of the
public one (its CMake option ZELVO_RELEASE_API_BASE names it). It answers the
two requests the client makes (src/update/release.cpp):

    GET /repos/Quorvex/ZelvoMessenger/releases/latest      -> {"tag_name": TAG}
    GET /repos/Quorvex/ZelvoMessenger/releases/tags/TAG    -> {"tag_name": TAG, "assets": [...]}

The running client's tag is the one its User-Agent names
("ZelvoMessenger/v2026-alpha14"). By default the latest release is that tag,
so the client finds no update; with offer_update it is the next alpha, so
the client offers it. The assets of a release point back at this service,
which has no packages: their download fails with 404, and nothing leaves the
machine.

It speaks plain HTTP on 127.0.0.1: the client trusts only the system's
certificates for the release service, which do not include the throw-away CA
of the local run, and loopback traffic needs no protection.

    python3 devserver/release_service.py --port 48952 [--offer-update]
"""

import argparse
import json
import re
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REPOSITORY_PATH = "/repos/Quorvex/ZelvoMessenger/releases/"
LATEST_PATH = REPOSITORY_PATH + "latest"
BY_TAG_PATH = REPOSITORY_PATH + "tags/"
DOWNLOAD_PATH = "/downloads/"
USER_AGENT_PREFIX = "ZelvoMessenger/"
# The packages the client looks for, each with its signature.
PACKAGES = ("zelvo_messenger_installer.exe", "zelvo_messenger.zip")
SIGNATURE_SUFFIX = ".minisig"

# "v", four digits, "-alpha", digits, optionally "." and digits (as the
# client's parse_github_tag reads them).
_TAG = re.compile(r"v([0-9]{4})-alpha([0-9]+)(?:\.([0-9]+))?")


def is_tag(text):
    return _TAG.fullmatch(text) is not None


def client_tag(user_agent):
    """The version tag a client's User-Agent names, or None."""
    if not user_agent or not user_agent.startswith(USER_AGENT_PREFIX):
        return None
    tag = user_agent[len(USER_AGENT_PREFIX):].strip()
    return tag if is_tag(tag) else None


def newer_tag(tag):
    """The next alpha after `tag`: v2026-alpha14 and v2026-alpha14.2 give v2026-alpha15."""
    match = _TAG.fullmatch(tag)
    if match is None:
        raise ValueError("not a version tag: %r" % tag)
    return "v%s-alpha%d" % (match.group(1), int(match.group(2)) + 1)


def latest_tag(user_agent, offer_update):
    """The tag the latest release has for this client, or None when it names no tag."""
    tag = client_tag(user_agent)
    if tag is None:
        return None
    return newer_tag(tag) if offer_update else tag


def release(tag, base):
    """A release as the release service describes it: its tag and its assets."""
    assets = []
    for package in PACKAGES:
        for name in (package, package + SIGNATURE_SUFFIX):
            assets.append({"name": name, "browser_download_url": "%s%s%s/%s" % (base, DOWNLOAD_PATH, tag, name)})
    return {"tag_name": tag, "name": tag, "assets": assets}


def answer(path, user_agent, offer_update, base):
    """(HTTP status, JSON object) for a GET of `path`."""
    path = path.split("?", 1)[0]
    if path == LATEST_PATH:
        tag = latest_tag(user_agent, offer_update)
        if tag is None:
            return 400, {"message": "The User-Agent names no Zelvo Messenger version (%s followed by a tag)."
                         % USER_AGENT_PREFIX}
        return 200, release(tag, base)
    if path.startswith(BY_TAG_PATH):
        tag = path[len(BY_TAG_PATH):]
        if not is_tag(tag):
            return 404, {"message": "Not Found"}
        return 200, release(tag, base)
    if path.startswith(DOWNLOAD_PATH):
        return 404, {"message": "The local release service has no packages to download."}
    return 404, {"message": "Not Found"}


class _Handler(BaseHTTPRequestHandler):
    server_version = "ZelvoReleaseService"

    def do_GET(self):
        status, reply = answer(self.path, self.headers.get("User-Agent"), self.server.offer_update,
                               self.server.base)
        body = json.dumps(reply).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        self.server.log("release service: %s" % (format % args))


class ReleaseService(ThreadingHTTPServer):
    """The service on 127.0.0.1:port (0 picks a free one), answering in a thread of its own."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port=0, offer_update=False, log=None):
        super().__init__(("127.0.0.1", port), _Handler)
        self.offer_update = offer_update
        self.log = log or (lambda text: None)
        self.port = self.server_address[1]
        self.base = "http://127.0.0.1:%d" % self.port
        self._thread = None

    def start(self):
        self._thread = threading.Thread(target=self.serve_forever, name="release-service", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._thread is not None:
            self.shutdown()
            self._thread.join()
            self._thread = None
        self.server_close()


def main(argv=None):
    p = argparse.ArgumentParser(description="Local stand-in for Zelvo Messenger's release service")
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0 picks a free one)")
    p.add_argument("--offer-update", action="store_true", help="offer a newer release than the client's")
    args = p.parse_args(sys.argv[1:] if argv is None else argv)
    service = ReleaseService(args.port, args.offer_update, log=lambda text: print(text, flush=True))
    print("release service on %s" % service.base, flush=True)
    try:
        service.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        service.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
