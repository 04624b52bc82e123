"""The Linux edition as a native Wayland client on sway (a wlroots desktop),
end to end: the real pelorin in a private headless sway
(scripts/sway-session.sh), its window driven through AT-SPI, the pointer
moved with swaymsg, clicking into the Wayland click recorder placed at a
known position. wlroots gives clients no system-wide keys: the point is
fixed and clicking stopped with `pelorin --fix` / `pelorin --stop`, as the
start-up notice tells the user to bind them.

    test_sway_e2e.py   (inside sway-session.sh; PELORIN_BIN, PELORIN_WL_RECORDER)
"""

import faulthandler
import itertools
import os
import subprocess
import sys
import time
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "linux"))
from pelorin_driver import Pelorin, quiet_pyatspi  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from sway_harness import SCREEN, click, launch_recorder, move_pointer  # noqa: E402
from xharness import gaps_ms, median, wait_for, wait_past  # noqa: E402

import pyatspi  # noqa: E402

BINARY = os.environ.get("PELORIN_BIN", "")
RECORDER = os.environ.get("PELORIN_WL_RECORDER", "")
WORKDIR = os.environ.get("PELORIN_WL_WORKDIR", "/tmp")

SOON = 15  # seconds: the bound of every wait for an event
QUIET = 1.0  # seconds: a check that nothing happens looks this long after the event it follows

# The recorder sits in the top-left part of the screen, away from pelorin's
# window, which is centred.
REC = (40, 50, 240, 200)  # x, y, width, height
POINT = (100, 150)
ELSEWHERE = (137, 191)


class SwayE2E(unittest.TestCase):
    recorder = None
    _runs = itertools.count(1)

    @classmethod
    def setUpClass(cls):
        quiet_pyatspi()
        cls.recorder = launch_recorder(RECORDER, os.path.join(WORKDIR, "recorder.log"), "pelorin-recorder", *REC)

    @classmethod
    def tearDownClass(cls):
        cls.recorder.stop()

    def setUp(self):
        faulthandler.dump_traceback_later(120, exit=True)
        self.assertTrue(os.access(BINARY, os.X_OK), f"no program at {BINARY!r}")
        self.started = []
        move_pointer(0, 0)
        self.recorder.clear()

    def tearDown(self):
        for p in self.started:
            p.kill()
        faulthandler.cancel_dump_traceback_later()

    # -- helpers -----------------------------------------------------------
    def start(self):
        """A fresh pelorin, its start-up notice about keys read and closed."""
        log = os.path.join(WORKDIR, f"sway-{next(self._runs):02d}-{self._testMethodName}.log")
        p = Pelorin(BINARY, log)
        self.started.append(p)
        notice = p.wait_dialog(SOON)
        self.assertIsNotNone(notice, "no start-up notice about binding keys")
        self.assertIn(TEXTS["kBindKeysYourself"], notice.texts)
        notice.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the notice did not close")
        return p

    def command(self, *args):
        done = subprocess.run([BINARY, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done

    def fix_point(self, p, x, y):
        """Points at (x, y), waits for the fields to follow, fixes the point
        with `pelorin --fix`; the fields no longer follow the pointer."""
        self.assert_fields_follow(p, x, y)
        self.command("--fix")
        moved = time.monotonic_ns()
        move_pointer(*ELSEWHERE if (x, y) != ELSEWHERE else POINT)
        wait_past(moved, QUIET)
        self.assertTrue(p.fields_show(x, y), "--fix did not fix the point")
        self.recorder.clear()

    def assert_fields_follow(self, p, x, y):
        move_pointer(x, y)
        self.assertTrue(wait_for(lambda: p.fields_show(x, y), SOON),
                        f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")

    def stop_clicking(self):
        self.command("--stop")
        answered = time.monotonic_ns()

        def quiet():
            downs = self.recorder.downs()
            return not downs or time.monotonic_ns() - downs[-1].ns > QUIET * 1e9
        self.assertTrue(wait_for(quiet, SOON), "presses kept coming after --stop")
        downs = self.recorder.downs()
        self.assertTrue(not downs or downs[-1].ns < answered + 300_000_000, "a press long after --stop")

    def end(self, p):
        p.press("Button4")
        self.assertTrue(p.wait_exit(SOON), "the exit button did not end the program")
        self.assertEqual(p.process.returncode, 0, p.log_text())

    def assert_all_at(self, events, x, y):
        self.assertEqual({(e.x, e.y, e.detail) for e in events}, {(x, y, "1")},
                         "clicks away from the point or with another button")

    def assert_presses_paired(self, events):
        kinds = [e.kind for e in events]
        if kinds and kinds[-1] == "down":
            kinds.pop()  # its release may still be on the way
        self.assertEqual(kinds, ["down", "up"] * (len(kinds) // 2), "a press without its release")

    def window_box(self, p):
        """Where pelorin's window is: centred on the output (a Wayland client
        is told its size, not its place)."""
        box = p.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (SCREEN[0] - box.width) // 2, (SCREEN[1] - box.height) // 2, box.width, box.height

    def click_for_real(self, window, control):
        """A left click in the middle of control, as the user's mouse makes
        it: window (the main window or a box) is centred on the output, and
        a Wayland client tells its controls' places in the window."""
        box = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        at = control.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x = (SCREEN[0] - box.width) // 2 + at.x + at.width // 2
        y = (SCREEN[1] - box.height) // 2 + at.y + at.height // 2
        move_pointer(x, y)
        click()

    # ----------------------------------------------------------------------
    def test_its_windows_take_the_users_clicks_and_typing_while_the_fields_follow_the_pointer(self):
        # Over the clear surfaces that see the pointer, the program's own
        # windows stay usable: the start-up notice closes with its button, a
        # choice in the window is made with the mouse, a field takes typing.
        log = os.path.join(WORKDIR, f"sway-{next(self._runs):02d}-{self._testMethodName}.log")
        p = Pelorin(BINARY, log)
        self.started.append(p)
        notice = p.wait_dialog(SOON)
        self.assertIsNotNone(notice, "no start-up notice")
        self.click_for_real(notice.acc, notice.buttons[0])
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the notice's button did not close it")
        self.click_for_real(p.frame, p.control("RadioButton_C2"))
        self.assertTrue(wait_for(lambda: p.checked("RadioButton_C2"), SOON), "the click did not reach the choice")
        # A field clicked takes typing from the keyboard (the compositor's
        # virtual keyboard, as wtype makes it).
        self.click_for_real(p.frame, p.control("EditClickTime"))
        subprocess.run(["wtype", "-k", "End", "-k", "BackSpace", "-k", "BackSpace", "7"], check=True, timeout=20)
        self.assertTrue(wait_for(lambda: p.text("EditClickTime") == "107", SOON),
                        f"the period field shows {p.text('EditClickTime')!r} after typing")
        self.assert_fields_follow(p, *ELSEWHERE)
        self.end(p)

    def test_the_fields_follow_the_pointer_over_the_desktop_other_windows_and_its_own(self):
        p = self.start()
        x, y, w, h = self.window_box(p)
        rx, ry, rw, rh = REC
        points = (
            (5, 700), (SCREEN[0] - 1, SCREEN[1] - 1), (SCREEN[0] - 1, 0),  # the desktop, its far corners
            (rx, ry), (rx + rw - 1, ry + rh - 1),  # the recorder's corners
            (x, y), (x + w - 1, y + h - 1), (x + w // 2, y + h // 3),  # pelorin's own window
            (x - 1, y - 1), (x + w, y + h),  # just outside it
        )
        for point in points:
            with self.subTest(point=point):
                self.assert_fields_follow(p, *point)
        self.end(p)

    @unittest.skipUnless(os.environ.get("PELORIN_SWAY_OUTPUTS") == "2", "one output (sway-session.sh --second-output)")
    def test_the_fields_follow_the_pointer_on_a_second_output(self):
        # HEADLESS-2, 800x600, sits right of HEADLESS-1.
        p = self.start()
        for point in ((SCREEN[0], 0), (SCREEN[0] + 799, 599), (SCREEN[0] + 417, 283), (SCREEN[0] - 1, 767)):
            with self.subTest(point=point):
                self.assert_fields_follow(p, *point)
        self.end(p)

    def test_single_clicks_land_on_the_fixed_point_every_period_until_stop(self):
        p = self.start()
        self.fix_point(p, *POINT)
        p.set_text("EditClickTime", "200")
        p.press("Button3")
        self.assertTrue(wait_for(self.recorder.downs, SOON), "no click arrived")
        first = self.recorder.downs()[0].ns
        self.assertTrue(wait_for(lambda: self.recorder.downs()[-1].ns - first >= 1.5e9, SOON),
                        f"clicking stopped after {len(self.recorder.downs())} presses")
        self.stop_clicking()
        clicks = self.recorder.clicks()
        downs = [e for e in clicks if e.kind == "down"]
        in_window = [e for e in downs if e.ns - first < 1.5e9]
        self.assert_all_at(clicks, *POINT)
        self.assert_presses_paired(clicks)
        self.assertTrue(5 <= len(in_window) <= 11, f"{len(in_window)} clicks in 1.5 s at 200 ms")
        self.assertAlmostEqual(median(gaps_ms(downs)), 200, delta=200 * 0.35)
        self.end(p)

    def test_double_clicks_come_in_pairs_100_ms_apart_and_are_taken_as_double_clicks(self):
        p = self.start()
        self.fix_point(p, *POINT)
        p.press("RadioButton_C2")
        self.assertTrue(wait_for(lambda: p.checked("RadioButton_C2"), SOON))
        # Pairs far apart: the recorder's toolkit counts presses within
        # 400 ms of each other as one more double click.
        p.set_text("EditClickTime", "1000")
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 6, SOON),
                        f"only {len(self.recorder.downs())} presses arrived")
        self.stop_clicking()
        clicks = self.recorder.clicks()
        downs = [e for e in clicks if e.kind == "down"]
        self.assert_all_at(clicks, *POINT)
        self.assert_presses_paired(clicks)
        gaps = gaps_ms(downs[:6])
        inside, between = gaps[0::2], [a + b for a, b in zip(gaps[0::2], gaps[1::2])]
        for g in inside:
            self.assertTrue(40 <= g <= 250, f"pause inside a double click: {g:.1f} ms; gaps {gaps}")
        self.assertAlmostEqual(median(between), 1000, delta=1000 * 0.35, msg=f"gaps {gaps}")
        # The recorder's toolkit took each pair for a double click.
        kinds = [e.kind for e in self.recorder.events("down", "double")]
        pairs = len(downs) // 2
        self.assertEqual(kinds[:3 * pairs], ["down", "down", "double"] * pairs, "presses not taken as double clicks")
        self.end(p)

    def test_clicks_land_on_the_exact_pixel_at_the_recorders_edges(self):
        p = self.start()
        self.fix_point(p, *POINT)
        rx, ry, rw, rh = REC
        p.set_text("EditClickTime", "300")
        for point in ((rx, ry), (rx + rw - 1, ry), (rx, ry + rh - 1), (rx + rw - 1, ry + rh - 1)):
            with self.subTest(point=point):
                # Typed into the fields of a fixed point.
                p.set_text("Edit_X", str(point[0]))
                p.set_text("Edit_Y", str(point[1]))
                self.recorder.clear()
                p.press("Button3")
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 2, SOON), "no clicks arrived")
                self.stop_clicking()
                self.assert_all_at(self.recorder.clicks(), *point)
        self.end(p)

    def test_a_bad_field_shows_its_report_and_nothing_is_clicked(self):
        p = self.start()
        self.fix_point(p, *POINT)
        for name, x, period, notice in (("no x", "", "50", TEXTS["kSetPoint"]),
                                         ("no period", "100", "", TEXTS["kSetPeriod"])):
            with self.subTest(name):
                p.set_text("Edit_X", x)
                p.set_text("EditClickTime", period)
                self.recorder.clear()
                p.press("Button3")
                dialog = p.wait_dialog(SOON)
                self.assertIsNotNone(dialog, "no report")
                self.assertIn(notice, dialog.texts)
                dialog.press_ok()
                self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the report did not close")
                wait_past(time.monotonic_ns(), QUIET)
                self.assertEqual(self.recorder.downs(), [])
        self.end(p)

    def test_exiting_while_clicking_leaves_no_press_and_nothing_after(self):
        p = self.start()
        self.fix_point(p, *POINT)
        p.set_text("EditClickTime", "20")
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        p.press("Button4")
        self.assertTrue(p.wait_exit(SOON), "the exit button did not end the program")
        gone = time.monotonic_ns()
        self.assertEqual(p.process.returncode, 0, p.log_text())
        wait_past(gone, QUIET)
        clicks = self.recorder.clicks()
        self.assertEqual(clicks[-1].kind, "up", "the button was left pressed")
        self.assert_presses_paired(clicks)
        self.assertEqual([e for e in clicks if e.ns > gone], [], "clicks after the program ended")


if __name__ == "__main__":
    unittest.main(verbosity=2)
