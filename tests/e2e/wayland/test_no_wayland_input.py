"""The Linux edition on a Wayland compositor that offers programs no way to
click: neither wlroots' virtual pointer nor the desktop portals (weston,
headless, with no portal on the session bus). A report on that display names
what is missing and what still works; closing it ends the program with 3.

    test_no_wayland_input.py PELORIN

Runs itself inside a session bus of its own with the accessibility bus.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "linux"))
from pelorin_driver import Dialog, quiet_pyatspi  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from xharness import wait_for  # noqa: E402

import pyatspi  # noqa: E402

BINARY = ""
SOON = 20


class NoWaylandInput(unittest.TestCase):
    def setUp(self):
        quiet_pyatspi()
        self.runtime = tempfile.mkdtemp(prefix="pelorin-weston-")
        os.chmod(self.runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, GTK_A11Y="atspi", NO_AT_BRIDGE="0",
                        GSETTINGS_BACKEND="memory")
        self.started = []

    def tearDown(self):
        for p in reversed(self.started):
            if p.poll() is None:
                p.kill()
                p.wait(10)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def test_the_report_names_what_is_missing_and_the_program_ends_with_1(self):
        socket = "pelorin-weston"
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={socket}", "--idle-time=0"],
                                  env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started.append(weston)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(self.runtime, socket)), SOON),
                        "weston did not start")
        p = subprocess.Popen([BINARY], env=dict(self.env, WAYLAND_DISPLAY=socket),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.started.append(p)

        def report():
            for app in pyatspi.Registry.getDesktop(0):
                try:
                    if app is None or app.get_process_id() != p.pid:
                        continue
                    app.clear_cache()
                    return next((Dialog(c) for c in app if c.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)), None)
                except Exception:
                    pass
            return None

        shown = wait_for(lambda: report() or p.poll() is not None, SOON)
        self.assertIsInstance(shown, Dialog, f"no report; the program ended with {p.poll()}")
        self.assertIn(TEXTS["kNeedsWaylandInput"], shown.texts)
        self.assertEqual(shown.name, "Pelorin")
        # Still there while the report waits for its OK.
        self.assertIsNone(p.poll())
        shown.press_ok()
        out, _ = p.communicate(timeout=SOON)
        self.assertEqual(p.returncode, 3, out.decode(errors="replace"))


def inside_buses():
    """The accessibility bus on this session bus, ready."""
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ask = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
           "org.a11y.Bus.GetAddress"]
    end = time.monotonic() + SOON
    while subprocess.run(ask, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        if time.monotonic() > end:
            break
        time.sleep(0.1)
    return launcher


if __name__ == "__main__":
    BINARY = os.path.realpath(sys.argv[1])
    if not shutil.which("weston"):
        print("weston is not installed: skipped")
        sys.exit(0)
    if os.environ.get("PELORIN_IN_BUS") != "1":
        env = dict(os.environ, PELORIN_IN_BUS="1", PYTHONDONTWRITEBYTECODE="1")
        sys.exit(subprocess.run(["dbus-run-session", "--", sys.executable, "-u", *sys.argv], env=env).returncode)
    launcher = inside_buses()
    try:
        unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]])
    finally:
        launcher.terminate()
