#!/usr/bin/env python3
"""The sound pack, end to end: alice opens Settings with Alt+T, sees the
packs under sounds/ with her stored pack selected, picks the next one and
applies it; the confirmation box appears and the settings file names the
new pack. Escape on a second opening changes nothing.
"""

import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, application, focus, frame_named, keys,  # noqa: E402
                     wait_until, wait_window, wait_window_gone, walk)

MAIN_TITLE = "Zelvo Messenger \u2013 alice"


class SoundPackSettings(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)
        # Two packs of its own beside the shipped default one, and a file.
        sounds = os.path.join(self.client.folder, "sounds")
        os.unlink(sounds)
        os.makedirs(os.path.join(sounds, "Arcade"))
        os.makedirs(os.path.join(sounds, "retro"))
        shutil.copytree(os.path.join(desktop.SOURCE_DIR, "sounds", "default"), os.path.join(sounds, "default"))
        with open(os.path.join(sounds, "readme.txt"), "w", encoding="utf-8") as f:
            f.write("not a pack")
        self.settings_file = os.path.join(self.client.env["XDG_CONFIG_HOME"], "ZelvoMessenger",
                                          "user_settings.json")

    def choice_entries(self, app):
        """The entries of the settings dialog's pack choice, in order."""
        window = frame_named(app, "Settings")
        if window is None:
            return None
        for node in walk(window):
            if node.getRoleName() == "combo box":
                menu = node.getChildAtIndex(0)
                return [menu.getChildAtIndex(i).name for i in range(menu.childCount)] or None
        return None

    def test_apply_stores_the_chosen_pack_and_escape_changes_nothing(self):
        client = self.client.start()
        main = desktop.log_in(client.pid, "alice")
        app = application(client.pid)

        focus(main)
        keys("alt+t")
        settings = wait_window("Settings", client.pid)
        entries = wait_until("the pack list", lambda: self.choice_entries(app))
        self.assertEqual(entries, ["Arcade", "default", "retro"])
        # "default" is selected, so the next entry is "retro".
        focus(settings)
        keys("alt+s")
        keys("Down")
        keys("alt+a")
        wait_window_gone("Settings", client.pid)
        saved = wait_window("Settings Saved", client.pid)
        with open(self.settings_file, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["soundpack"], "retro")
        focus(saved)
        keys("Return")
        wait_window_gone("Settings Saved", client.pid)

        focus(main)
        keys("alt+t")
        settings = wait_window("Settings", client.pid)
        focus(settings)
        keys("alt+s")
        keys("Up")
        keys("Escape")
        wait_window_gone("Settings", client.pid)
        with open(self.settings_file, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["soundpack"], "retro")
        self.assertEqual(desktop.windows_named("Settings Saved", client.pid), [])
        self.assertIsNone(client.proc.poll(), "the client is still running")


if __name__ == "__main__":
    unittest.main()
