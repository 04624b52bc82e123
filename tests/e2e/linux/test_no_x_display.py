"""The Linux edition started with no display: with none at all it says it
needs a Wayland or an X11 session, on standard error, and exits 3; on a
Wayland display that lets no program click it says so in a dialog there (a
launch from the desktop's menu has no terminal). Needs weston for the
Wayland case: a private headless compositor.

    test_no_x_display.py PELORIN
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_texts import TEXTS  # noqa: E402

BINARY = ""
NO_DISPLAY = TEXTS["kNoDisplay"]
SOON = 20  # seconds: the bound of every wait for an event
QUIET = 1.0  # seconds: a check that nothing happens looks this long after the event it follows
# A top-level window captioned with the title, drawn on the Wayland display.
TITLED = re.compile(r'xdg_toplevel@\d+\.set_title\("Pelorin"\)')
DRAWN = re.compile(r"wl_surface@\d+\.attach\(wl_buffer@\d+")


def wait_for(condition, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class NoXDisplay(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="pelorin-wl-")
        os.chmod(self.runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.started = []

    def tearDown(self):
        for p in reversed(self.started):
            if p.poll() is None:
                p.kill()
                p.wait(10)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def test_without_any_display_the_message_goes_to_standard_error(self):
        p = subprocess.Popen([BINARY], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.started.append(p)
        _, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, 3)
        self.assertIn(NO_DISPLAY, err.decode())
        self.assertIn("Wayland", NO_DISPLAY)

    @unittest.skipUnless(shutil.which("weston"), "weston is not installed")
    def test_with_only_a_wayland_display_the_message_shows_in_a_dialog_there(self):
        socket = "pelorin-test"
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={socket}", "--idle-time=0"],
                                  env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started.append(weston)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(self.runtime, socket)), SOON),
                        "weston did not start")
        env = dict(self.env, WAYLAND_DISPLAY=socket, WAYLAND_DEBUG="client")
        log_path = os.path.join(self.runtime, "protocol.log")

        def drawn():
            with open(log_path, "rb") as f:
                protocol = f.read().decode(errors="replace")
            return bool(TITLED.search(protocol) and DRAWN.search(protocol))

        with open(log_path, "wb") as log:
            p = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=log)
        self.started.append(p)
        self.assertTrue(wait_for(lambda: drawn() or p.poll() is not None, SOON), "nothing was drawn")
        self.assertTrue(drawn(), "the program ended without showing anything")
        shown = time.monotonic()
        # The dialog waits for its OK: the program is still there a while
        # after it drew it.
        time.sleep(max(0.0, shown + QUIET - time.monotonic()))
        self.assertIsNone(p.poll(), "the program ended with its dialog on screen")
        p.kill()
        p.wait(10)
        self.assertIsNone(weston.poll())


if __name__ == "__main__":
    BINARY = os.path.realpath(sys.argv.pop(1))
    unittest.main(verbosity=2)
