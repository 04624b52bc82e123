"""`pelorin click` on X11 end to end: the real program clicking with no
window into the click recorder (another X client), stopped by its limits,
by `pelorin --stop`, by Ctrl+A (a key grab, taken while it clicks) and by
SIGINT; its progress line on a terminal. Runs in x-session.sh with the
session bus and the click recorder."""

import os
import pty
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from click_run_cases import SOON, ClickRunCases, default_sigint  # noqa: E402
from xharness import Recorder, move_pointer, press_key  # noqa: E402

BINARY = os.environ.get("PELORIN_BIN", "")


class ClickRunOnX11(ClickRunCases, unittest.TestCase):
    # Inside the recorder (300x300+20+20).
    CLICK_AT = (100, 150)

    @classmethod
    def setUpClass(cls):
        cls.recorder = Recorder.from_environment()

    def setUp(self):
        self.assertTrue(os.access(BINARY, os.X_OK), f"no program at {BINARY!r}")
        move_pointer(0, 0)
        self.recorder.clear()

    def stop_key(self):
        press_key("ctrl+a")

    def point_at(self, x, y):
        move_pointer(x, y)

    def test_progress_shows_on_a_terminal_unless_quiet(self):
        progress = re.compile(r"\d+ clicks?  \d+\.\d s  \d+\.\d clicks/s")
        summary = re.compile(r"8 clicks in \d+\.\d s \(\d+\.\d clicks/s\)")
        for quiet in (False, True):
            with self.subTest(quiet=quiet):
                terminal, stderr = pty.openpty()
                started = time.monotonic()
                run = subprocess.Popen([BINARY, "click", "--at", "100,150", "--count", "8", "--period", "150",
                                        *(["--quiet"] if quiet else [])], stdout=subprocess.PIPE, stderr=stderr,
                                       preexec_fn=default_sigint)
                os.close(stderr)
                shown = b""
                while True:
                    try:
                        chunk = os.read(terminal, 4096)
                    except OSError:  # the run closed its end
                        break
                    if not chunk:
                        break
                    shown += chunk
                os.close(terminal)
                out, _ = run.communicate(timeout=SOON)
                ran = time.monotonic() - started
                self.assertEqual(run.returncode, 0)
                self.assertEqual(out, b"")
                # The progress line is rewritten in place (each time cleared to
                # its end); the summary ends it.
                lines = [line for line in re.split(r"[\r\n]+", shown.decode().replace("\x1b[K", "")) if line]
                if quiet:
                    self.assertEqual(lines, [])
                    continue
                self.assertTrue(lines, "nothing shown")
                self.assertRegex(lines[-1], summary)
                for line in lines[:-1]:
                    self.assertRegex(line, progress)
                self.assertLessEqual(len(lines) - 1, 10 * ran + 2, "rewritten more than 10 times a second")


if __name__ == "__main__":
    unittest.main()
