"""Orca, the screen reader, reading the test desktop without a voice.

Orca is told to use a speech server that does not exist, so it starts none;
it still writes every utterance to its debug file as SPEECH OUTPUT: '...',
and the file is line-buffered, so a test can wait for what a blind user
would hear while Orca runs.

Orca is started and stopped by its own pid only: `orca --replace` would end
every process named orca on the machine, and Orca ignores SIGTERM while it
waits for events, so it is stopped with SIGKILL.
"""

import json
import os
import re
import signal
import subprocess
import time

from desktop import DEFAULT_TIMEOUT, Timeout

_SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?\s*(?:\{.*\})?\s*$")

_SILENT = {
    # No such factory: Orca starts no speech server and only logs what it would say.
    "speechServerFactory": "no_such_speech_factory",
    "speechFactoryModules": [],
}


def _write_prefs(folder):
    os.makedirs(folder, exist_ok=True)
    general = dict(_SILENT, startingProfile=["Default", "default"], activeProfile=["Default", "default"])
    profile = dict(_SILENT, profile=["Default", "default"])
    with open(os.path.join(folder, "user-settings.conf"), "w", encoding="utf-8") as f:
        json.dump({"general": general, "profiles": {"default": profile}, "pronunciations": {}, "keybindings": {}},
                  f, indent=1)
    with open(os.path.join(folder, "orca-customizations.py"), "w", encoding="utf-8") as f:
        f.write("import orca.debug\norca.debug.debugFile.reconfigure(line_buffering=True)\n")


def spoken_text(line):
    """The utterance in one line of the debug file, or None."""
    match = _SPEECH.search(line)
    return match.group(1) if match else None


class Orca:
    """One Orca process; `said` lists what it spoke, in order."""

    def __init__(self, folder):
        self.folder = folder
        self.prefs = os.path.join(folder, "prefs")
        self.debug_file = os.path.join(folder, "debug.txt")
        self.proc = None
        self._read = 0
        self._partial = ""
        self.said = []

    def start(self, timeout=DEFAULT_TIMEOUT):
        _write_prefs(self.prefs)
        home = os.path.join(self.folder, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ)
        # Orca turns the desktop's accessibility setting on; keep that out of
        # the user's own settings.
        env.update(GSETTINGS_BACKEND="memory", HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        with open(os.path.join(self.folder, "stderr.txt"), "w") as err:
            self.proc = subprocess.Popen(["orca", "--debug-file", self.debug_file, "-u", self.prefs],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                         env=env, start_new_session=True)
        self.wait_for(lambda said: said == "Screen reader on.", 0, "that it is on", timeout)
        return self

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def _poll(self):
        try:
            with open(self.debug_file, encoding="utf-8", errors="replace") as f:
                f.seek(self._read)
                chunk = f.read()
                self._read = f.tell()
        except FileNotFoundError:
            return
        lines = (self._partial + chunk).split("\n")
        self._partial = lines.pop()
        for line in lines:
            text = spoken_text(line)
            if text is not None:
                self.said.append(text)

    def mark(self):
        """Where the utterances from now on begin."""
        self._poll()
        return len(self.said)

    def wait_for(self, matches, start, what, timeout=DEFAULT_TIMEOUT):
        """The index of the first utterance from index `start` on for which
        matches(utterance) is true; fails with everything Orca said from there on."""
        deadline = time.monotonic() + timeout
        while True:
            self._poll()
            for index in range(start, len(self.said)):
                if matches(self.said[index]):
                    return index
            if self.proc.poll() is not None:
                raise AssertionError("Orca ended (status %s) before saying %s" % (self.proc.returncode, what))
            if time.monotonic() >= deadline:
                raise Timeout("Orca did not say %s; it said: %r" % (what, self.said[start:]))
            time.sleep(0.05)
