"""The Linux edition end to end on KDE Plasma (headless KWin 5.27, run by
scripts/kwin-session.sh): a native Wayland client that clicks through the
RemoteDesktop portal and takes Enter and Ctrl+A through the GlobalShortcuts
portal. Its window is driven through AT-SPI; the clicks land in a
full-screen Wayland click recorder (surface = screen coordinates); keys are
typed through a RemoteDesktop session of the test's own, which KWin treats
as a keyboard (its global shortcuts first, then the focused window)."""

import os
import signal
import subprocess
import sys
import time
import unittest

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "linux"))
from kwin_harness import (  # noqa: E402
    RECORDER_APP_ID, SCREEN, WORKDIR, activate, launch_recorder, place, script_loaded, shortcut_components)
from pelorin_driver import Pelorin, quiet_pyatspi  # noqa: E402
from portal_keyboard import PortalKeyboard, PortalPointer  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from xharness import MODIFIER_KEYS, gaps_ms, median, wait_for, wait_past  # noqa: E402

BINARY = os.environ.get("PELORIN_BIN", "")
RECORDER = os.environ.get("PELORIN_WL_RECORDER", "")
SOON = 15
# A check that nothing happens looks this long after the event it follows.
QUIET = 1.0
# The program's window is put in the lower right quarter, out of the way
# of the points clicked.
WINDOW_AT = (560, 380)


class KwinCase(unittest.TestCase):
    """A fresh pelorin per test, its start-up notice read and closed, its
    window out of the way; the recorder and the keyboard for the class."""
    recorder = None
    keyboard = None
    runs = 0

    @classmethod
    def setUpClass(cls):
        quiet_pyatspi()
        cls.recorder = launch_recorder(RECORDER, os.path.join(WORKDIR, "recorder.log"))
        cls.keyboard = PortalKeyboard()

    @classmethod
    def tearDownClass(cls):
        cls.recorder.stop()
        try:
            cls.keyboard.close()
        except Exception:  # the portal it was made with went away
            pass

    def setUp(self):
        self.assertTrue(os.access(BINARY, os.X_OK), f"no program at {BINARY!r}")
        self.started = []
        self.recorder.clear()
        self.pelorin = self.start()

    def tearDown(self):
        for p in self.started:
            p.kill()

    def start(self):
        KwinCase.runs += 1
        p = Pelorin(BINARY, os.path.join(WORKDIR, f"pelorin-{self.runs:02d}-{self._testMethodName}.log"))
        self.started.append(p)
        # KDE gives the keys (no notice asks to bind the commands) and shows
        # the pointer through a KWin script (no notice says it cannot).
        self.assertTrue(wait_for(lambda: p.text("Edit_X").lstrip("-").isdigit(), SOON), "the fields show no point")
        self.assertEqual(p.dialogs(), [], "a notice at start")
        place("pelorin", *WINDOW_AT)
        return p

    def fix_point(self):
        """The fields follow the pointer until the point is fixed; the
        command returns once every copy has handled it."""
        fixed = self.command("--fix")
        self.assertEqual(fixed.returncode, 0, fixed.stdout)

    def start_clicking(self, p, x, y, period, double=False):
        self.fix_point()
        p.set_text("Edit_X", str(x))
        p.set_text("Edit_Y", str(y))
        p.set_text("EditClickTime", str(period))
        p.press("RadioButton_C2" if double else "RadioButton_C1")
        self.assertTrue(wait_for(lambda: p.checked("RadioButton_C2") == double, SOON))
        self.recorder.clear()
        p.press("Button3")

    def command(self, *args):
        return subprocess.run([BINARY, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=SOON)

    def type_key(self, key):
        """key typed with the keyboard focus in the recorder; the key's
        event in the recorder's log, or None when it did not get there."""
        activate(RECORDER_APP_ID)

        def keys():
            return [e for e in self.recorder.events("key") if e.detail not in MODIFIER_KEYS]

        before = len(keys())
        self.keyboard.press(key)
        arrived = wait_for(lambda: keys()[before:], QUIET)
        return arrived[0] if arrived else None

    def assert_all_at(self, events, x, y):
        self.assertEqual({(e.x, e.y, e.detail) for e in events}, {(x, y, "1")},
                         "clicks away from the point or with another button")

    def assert_presses_paired(self, events):
        kinds = [e.kind for e in events if e.kind in ("down", "up")]
        if kinds and kinds[-1] == "down":
            kinds.pop()  # its release may still be on the way
        self.assertEqual(kinds, ["down", "up"] * (len(kinds) // 2), "a press without its release")

    def assert_nothing_after(self, since_ns, allowed=1):
        """At most `allowed` presses (the tick under way) after since_ns."""
        wait_past(since_ns, QUIET)
        late = [e for e in self.recorder.downs() if e.ns > since_ns]
        self.assertLessEqual(len(late), allowed, f"{len(late)} presses after the stop was known")

    def key_held(self, shortcut):
        """Whether the program holds its shortcut (KWin takes the key for it)."""
        component = shortcut_components().get(f"pelorin_{shortcut}")
        return bool(component and component[0])

    def end(self, p):
        p.press("Button4")
        self.assertTrue(p.wait_exit(SOON), "the exit button did not end the program")
        self.assertEqual(p.process.returncode, 0, p.log_text())


class PelorinOnKwin(KwinCase):
    def test_the_fields_follow_the_pointer_until_the_point_is_fixed_by_command_or_by_enter(self):
        # The pointer moved as a mouse moves it (the portal, as KWin's own
        # input): over the desktop, its far edges, and pelorin's own window.
        # KWin 5.27's portal puts a move to (0, 0) at (1, 1); the edges
        # themselves are reached.
        pointer = PortalPointer()
        self.addCleanup(pointer.close)
        for way in ("--fix", "Return"):
            with self.subTest(fixed_by=way):
                p = self.pelorin if way == "--fix" else self.start()
                box = p.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                inside = (WINDOW_AT[0] + box.width // 2, WINDOW_AT[1] + box.height // 3)
                points = ((100, 150), (0, 400), (700, 0), (SCREEN[0] - 1, SCREEN[1] - 1), inside, (517, 283))
                for x, y in points:
                    pointer.move_to(x, y)
                    self.assertTrue(wait_for(lambda: p.fields_show(x, y), SOON),
                                    f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")
                # The program reads the pointer through a KWin script of its
                # own while the fields follow it, and only then.
                script = f"pelorin-pointer-{p.process.pid}"
                self.assertTrue(script_loaded(script), "no KWin script reads the pointer")
                if way == "--fix":
                    self.fix_point()
                else:
                    self.keyboard.press("Return")
                self.assertTrue(wait_for(lambda: not script_loaded(script), SOON), "the pointer is still read")
                fixed = time.monotonic_ns()
                pointer.move_to(300, 200)
                wait_past(fixed, QUIET)
                self.assertTrue(p.fields_show(*points[-1]), "the fields still follow the pointer")
                self.end(p)

    def test_single_clicks_land_on_the_exact_pixel_every_period(self):
        p = self.pelorin
        points = ((100, 150), (517, 300), (0, 0), (SCREEN[0] - 1, SCREEN[1] - 1))
        for x, y in points:
            with self.subTest(point=(x, y)):
                self.start_clicking(p, x, y, 200)
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 6, SOON),
                                f"{len(self.recorder.downs())} presses arrived")
                self.assertEqual(self.command("--stop").returncode, 0)
                self.assert_nothing_after(time.monotonic_ns())
                clicks = self.recorder.clicks()
                self.assert_all_at(clicks, x, y)
                self.assert_presses_paired(clicks)
                downs = [e for e in clicks if e.kind == "down"][:6]
                self.assertAlmostEqual(median(gaps_ms(downs)), 200, delta=200 * 0.35, msg=gaps_ms(downs))
        self.end(p)

    def test_double_clicks_come_in_pairs_100_ms_apart_every_period(self):
        p = self.pelorin
        self.start_clicking(p, 300, 200, 500, double=True)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 10, SOON),
                        f"only {len(self.recorder.downs())} presses arrived")
        self.command("--stop")
        clicks = self.recorder.clicks()
        self.assert_all_at(clicks, 300, 200)
        self.assert_presses_paired(clicks)
        gaps = gaps_ms([e for e in clicks if e.kind == "down"][:10])
        inside, between = gaps[0::2], [a + b for a, b in zip(gaps[0::2], gaps[1::2])]
        self.assertAlmostEqual(median(inside), 100, delta=35, msg=f"gaps {gaps}")
        self.assertAlmostEqual(median(between), 500, delta=500 * 0.35, msg=f"gaps {gaps}")
        self.end(p)

    def test_stop_command_stops_the_clicks_and_fix_command_gives_enter_back(self):
        p = self.pelorin
        self.assertTrue(wait_for(lambda: self.key_held("fix"), SOON), "Enter is not the program's at start")
        self.assertFalse(self.key_held("stop"), "Ctrl+A is the program's before clicking")
        fixed = self.command("--fix")
        self.assertEqual(fixed.returncode, 0, fixed.stdout)
        self.assertTrue(wait_for(lambda: not self.key_held("fix"), SOON), "Enter was not given back")
        self.start_clicking(p, 400, 250, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        self.assertTrue(self.key_held("stop"), "Ctrl+A is not the program's while clicking")
        stopped = self.command("--stop")
        known = time.monotonic_ns()
        self.assertEqual(stopped.returncode, 0, stopped.stdout)
        self.assert_nothing_after(known)
        self.assertTrue(wait_for(lambda: not self.key_held("stop"), SOON), "Ctrl+A was not given back")
        self.assertTrue(p.running())
        self.end(p)

    def test_enter_fixes_the_point_and_ctrl_a_stops_the_clicks_through_the_desktops_shortcuts(self):
        p = self.pelorin
        # Enter is the program's until it fixed the point; then it reaches
        # the window with the focus again.
        self.assertIsNone(self.type_key("Return"), "Enter reached the recorder before the point was fixed")
        self.assertTrue(wait_for(lambda: not self.key_held("fix"), SOON), "Enter did not fix the point")
        self.assertIsNotNone(self.type_key("Return"), "Enter did not come back after the point was fixed")
        # Ctrl+A is the program's only while clicking, each start again.
        self.assertIsNotNone(self.type_key("ctrl+a"), "Ctrl+A was held before clicking")
        for run in range(2):
            with self.subTest(run=run):
                self.start_clicking(p, 250, 350, 100)
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
                self.assertTrue(self.key_held("stop"))
                self.assertIsNone(self.type_key("ctrl+a"), "Ctrl+A reached the recorder while clicking")
                known = time.monotonic_ns()
                self.assert_nothing_after(known)
                self.assert_all_at(self.recorder.clicks(), 250, 350)
                self.assertIsNotNone(self.type_key("ctrl+a"), "Ctrl+A did not come back after the stop")
        self.end(p)

    def test_an_empty_field_shows_its_notice_and_nothing_is_clicked(self):
        p = self.pelorin
        self.fix_point()
        for field, notice in (("Edit_X", "kSetPoint"), ("EditClickTime", "kSetPeriod")):
            with self.subTest(field=field):
                p.set_text("Edit_X", "100")
                p.set_text("Edit_Y", "100")
                p.set_text("EditClickTime", "100")
                p.set_text(field, "")
                self.recorder.clear()
                p.press("Button3")
                dialog = p.wait_dialog(SOON)
                self.assertIsNotNone(dialog, "no notice")
                self.assertIn(TEXTS[notice], dialog.texts)
                dialog.press_ok()
                self.assertTrue(wait_for(lambda: not p.dialogs(), SOON))
                wait_past(time.monotonic_ns(), QUIET)
                self.assertEqual(self.recorder.downs(), [])
        self.end(p)

    def test_closing_while_clicking_leaves_no_click_after(self):
        p = self.pelorin
        self.start_clicking(p, 600, 100, 50)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        p.press("Button4")
        self.assertTrue(p.wait_exit(SOON), "the exit button did not end the program")
        ended = time.monotonic_ns()
        self.assertEqual(p.process.returncode, 0, p.log_text())
        wait_past(ended, QUIET)
        self.assertEqual([e for e in self.recorder.downs() if e.ns > ended], [], "a click after the exit")
        self.assert_all_at(self.recorder.clicks(), 600, 100)

    def test_the_portal_going_away_stops_the_clicks_with_the_report_and_the_next_start_asks_again(self):
        p = self.pelorin
        self.start_clicking(p, 200, 600, 50)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        portal = int(os.environ["PELORIN_PORTAL_PID"])
        os.kill(portal, signal.SIGKILL)
        gone = time.monotonic_ns()
        dialog = p.wait_dialog(SOON)
        self.assertIsNotNone(dialog, "no report after the portal went away")
        self.assertIn(TEXTS["kInputSessionEnded"], dialog.texts)
        self.assert_nothing_after(gone)
        dialog.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON))
        # The portal comes back (as the bus would start it again); the next
        # start asks it for a new session and clicks.
        # (kwin-session.sh ends it with the session.)
        KwinCase.portal = subprocess.Popen(["/usr/libexec/xdg-desktop-portal"], stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: subprocess.run(
            ["gdbus", "introspect", "--session", "-d", "org.freedesktop.portal.Desktop", "-o",
             "/org/freedesktop/portal/desktop"], capture_output=True).returncode == 0, SOON))
        KwinCase.keyboard = PortalKeyboard()
        self.recorder.clear()
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "no clicks after a new start")
        self.assert_all_at(self.recorder.clicks(), 200, 600)
        self.end(p)


class PelorinOnTwoKwinMonitors(KwinCase):
    """KWin with two monitors side by side (kwin-session.sh --outputs 2):
    KDE 5.27's streams say nothing of where their monitors are, and its
    portal moves the pointer on one monitor whichever stream is named. The
    program cannot tell where a click would land, so it clicks nowhere and
    says the desktop did not let it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.second = launch_recorder(RECORDER, os.path.join(WORKDIR, "recorder-2.log"), output=1,
                                     app_id=RECORDER_APP_ID + "-2")

    @classmethod
    def tearDownClass(cls):
        cls.second.stop()
        super().tearDownClass()

    def test_no_click_lands_anywhere_and_the_desktop_is_said_not_to_allow_it(self):
        p = self.pelorin
        for x, y in ((100, 150), (SCREEN[0] + 100, 150)):
            with self.subTest(point=(x, y)):
                self.second.clear()
                self.start_clicking(p, x, y, 50)
                dialog = p.wait_dialog(SOON)
                self.assertIsNotNone(dialog, "no notice")
                self.assertIn(TEXTS["kClicksNotAllowed"], dialog.texts)
                dialog.press_ok()
                self.assertTrue(wait_for(lambda: not p.dialogs(), SOON))
                wait_past(time.monotonic_ns(), QUIET)
                self.assertEqual(self.recorder.clicks() + self.second.clicks(), [], "a click landed")
        self.end(p)


def load_tests(loader, tests, pattern):
    """One class per session: PELORIN_KWIN_OUTPUTS tells how many monitors
    this one has."""
    two = os.environ.get("PELORIN_KWIN_OUTPUTS") == "2"
    return loader.loadTestsFromTestCase(PelorinOnTwoKwinMonitors if two else PelorinOnKwin)


if __name__ == "__main__":
    unittest.main()
