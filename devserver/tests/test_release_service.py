"""The local release service: what it answers, and over a real loopback socket."""

import json
import os
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

import support

import release_service
from release_service import BY_TAG_PATH, LATEST_PATH, answer, client_tag, newer_tag

BASE = "http://127.0.0.1:48952"
AGENT = "ZelvoMessenger/v2026-alpha14"


class TagTest(unittest.TestCase):
    def test_client_tag_from_user_agent(self):
        self.assertEqual(client_tag(AGENT), "v2026-alpha14")
        self.assertEqual(client_tag("ZelvoMessenger/v2026-alpha14.3"), "v2026-alpha14.3")
        for agent in (None, "", "curl/7.88.1", "ZelvoMessenger/", "ZelvoMessenger/2026-alpha14",
                      "ZelvoMessenger/v2026-beta1", "zelvomessenger/v2026-alpha14",
                      "ZelvoMessenger/v2026-alpha14x", "ZelvoMessenger/v2026-alpha\u0661"):
            with self.subTest(agent=agent):
                self.assertIsNone(client_tag(agent))

    def test_newer_tag_is_the_next_alpha(self):
        self.assertEqual(newer_tag("v2026-alpha14"), "v2026-alpha15")
        self.assertEqual(newer_tag("v2026-alpha14.2"), "v2026-alpha15")
        self.assertEqual(newer_tag("v2027-alpha099"), "v2027-alpha100")
        with self.assertRaises(ValueError):
            newer_tag("v2026")


class AnswerTest(unittest.TestCase):
    def test_latest_is_the_clients_own_version_by_default(self):
        status, reply = answer(LATEST_PATH, AGENT, False, BASE)
        self.assertEqual(status, 200)
        self.assertEqual(reply["tag_name"], "v2026-alpha14")

    def test_latest_is_newer_when_offering_an_update(self):
        status, reply = answer(LATEST_PATH, AGENT, True, BASE)
        self.assertEqual(status, 200)
        self.assertEqual(reply["tag_name"], "v2026-alpha15")

    def test_latest_without_a_client_version_is_refused(self):
        status, reply = answer(LATEST_PATH, "curl/7.88.1", False, BASE)
        self.assertEqual(status, 400)
        self.assertIn("User-Agent", reply["message"])

    def test_release_by_tag_lists_every_package_with_its_signature_on_this_service(self):
        status, reply = answer(BY_TAG_PATH + "v2026-alpha15", AGENT, True, BASE)
        self.assertEqual(status, 200)
        self.assertEqual(reply["tag_name"], "v2026-alpha15")
        self.assertEqual({a["name"]: a["browser_download_url"] for a in reply["assets"]}, {
            "zelvo_messenger_installer.exe": BASE + "/downloads/v2026-alpha15/zelvo_messenger_installer.exe",
            "zelvo_messenger_installer.exe.minisig":
                BASE + "/downloads/v2026-alpha15/zelvo_messenger_installer.exe.minisig",
            "zelvo_messenger.zip": BASE + "/downloads/v2026-alpha15/zelvo_messenger.zip",
            "zelvo_messenger.zip.minisig": BASE + "/downloads/v2026-alpha15/zelvo_messenger.zip.minisig",
        })

    def test_unknown_paths_tags_and_packages_are_not_found(self):
        for path in ("/", "/repos/Other/Repo/releases/latest", LATEST_PATH + "/x", BY_TAG_PATH,
                     BY_TAG_PATH + "latest", BY_TAG_PATH + "v2026-alpha15/../x",
                     "/downloads/v2026-alpha15/zelvo_messenger.zip"):
            with self.subTest(path=path):
                self.assertEqual(answer(path, AGENT, True, BASE)[0], 404)

    def test_a_query_is_ignored(self):
        self.assertEqual(answer(LATEST_PATH + "?per_page=1", AGENT, False, BASE)[1]["tag_name"], "v2026-alpha14")


def get(url, agent=AGENT):
    request = urllib.request.Request(url, headers={"User-Agent": agent, "Accept": "application/vnd.github+json"})
    try:
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.status, reply.headers, json.loads(reply.read())
    except urllib.error.HTTPError as e:
        with e:
            return e.code, e.headers, json.loads(e.read())


class ServiceTest(unittest.TestCase):
    def start(self, offer_update):
        lines = []
        service = release_service.ReleaseService(0, offer_update, log=lines.append).start()
        self.addCleanup(service.stop)
        return service, lines

    def test_answers_over_loopback_http(self):
        service, lines = self.start(False)
        self.assertEqual(service.server_address[0], "127.0.0.1")
        self.assertEqual(service.base, "http://127.0.0.1:%d" % service.port)
        status, headers, reply = get(service.base + LATEST_PATH)
        self.assertEqual((status, reply["tag_name"]), (200, "v2026-alpha14"))
        self.assertTrue(headers["Content-Type"].startswith("application/json"))
        self.assertTrue(any(LATEST_PATH in line for line in lines), lines)

    def test_offers_a_release_whose_downloads_fail_on_this_service(self):
        service, _ = self.start(True)
        status, _, reply = get(service.base + LATEST_PATH)
        self.assertEqual((status, reply["tag_name"]), (200, "v2026-alpha15"))
        status, _, reply = get(service.base + BY_TAG_PATH + "v2026-alpha15")
        self.assertEqual(status, 200)
        for asset in reply["assets"]:
            self.assertTrue(asset["browser_download_url"].startswith(service.base + "/"), asset)
            status, _, failure = get(asset["browser_download_url"])
            self.assertEqual(status, 404)
            self.assertIn("no packages", failure["message"])

    def test_a_taken_port_is_refused(self):
        service, _ = self.start(False)
        with self.assertRaises(OSError):
            release_service.ReleaseService(service.port)


class ChatServerOptionTest(unittest.TestCase):
    """zelvo_server.py --release-port starts the service beside the chat server."""

    def test_release_port_option(self):
        args = support.zelvo_server.parse_args(["--release-port", "0", "--release-offer-update"])
        self.assertEqual((args.release_port, args.release_offer_update), (0, True))
        args = support.zelvo_server.parse_args([])
        self.assertEqual((args.release_port, args.release_offer_update), (None, False))

    def test_start_release_service_reports_a_taken_port_and_goes_on(self):
        lines = []
        taken = release_service.ReleaseService(0).start()
        self.addCleanup(taken.stop)
        original = support.zelvo_server.log
        support.zelvo_server.log = lines.append
        self.addCleanup(setattr, support.zelvo_server, "log", original)
        self.assertIsNone(support.zelvo_server.start_release_service(taken.port, False))
        self.assertIn("did not start", lines[-1])
        service = support.zelvo_server.start_release_service(0, True)
        self.addCleanup(service.stop)
        self.assertIn("offering a newer release", lines[-1])

    def test_command_line(self):
        script = os.path.join(support.DEVSERVER, "release_service.py")
        proc = subprocess.Popen([sys.executable, script, "--port", "0"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        first = proc.stdout.readline()
        self.assertTrue(first.startswith("release service on http://127.0.0.1:"), first)
        base = first.split()[-1]
        self.assertEqual(get(base + LATEST_PATH)[2]["tag_name"], "v2026-alpha14")
        proc.stdout.close()


if __name__ == "__main__":
    unittest.main()
