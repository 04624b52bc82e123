"""The Linux edition as a native Wayland client on sway (a wlroots desktop),
end to end: the real pelorin in a private headless sway
(scripts/sway-session.sh), its window driven through AT-SPI, the pointer
moved with swaymsg, clicking into the Wayland click recorder placed at a
known position. pelorin's window and boxes are ordinary windows that sway
places; while the fields follow the pointer clear overlays cover every
output and take the keyboard, so Enter (typed with wtype) or a left click
there fixes the point, as does `pelorin --fix`. wlroots gives clients no
system-wide keys: clicking is stopped with `pelorin --stop`, which the
start-up notice asks the user to bind unless sway's configuration does.
`pelorin click` clicks there with no window (the cases every desktop
shares, click_run_cases.py).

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
from click_run_cases import ClickRunCases  # noqa: E402
from pelorin_driver import Pelorin, quiet_pyatspi  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from sway_harness import SCREEN, click, launch_recorder, move_pointer, swaymsg, views  # noqa: E402
from xharness import gaps_ms, median, wait_for, wait_past  # noqa: E402

import pyatspi  # noqa: E402

BINARY = os.environ.get("PELORIN_BIN", "")
RECORDER = os.environ.get("PELORIN_WL_RECORDER", "")
WORKDIR = os.environ.get("PELORIN_WL_WORKDIR", "/tmp")

SOON = 15  # seconds: the bound of every wait for an event
QUIET = 1.0  # seconds: a check that nothing happens looks this long after the event it follows

# The recorder floats in the top-left part of the screen, above pelorin's
# window, which sway tiles.
REC = (40, 50, 240, 200)  # x, y, width, height
POINT = (100, 150)
ELSEWHERE = (137, 191)


def armed(button):
    """Whether the mouse's button is held down on button (GTK's "active"
    state, which AT-SPI calls armed)."""
    try:
        button.clear_cache()
        return button.getState().contains(pyatspi.STATE_ARMED)
    except Exception:  # gone with its box
        return False


class SwayE2E(ClickRunCases, unittest.TestCase):
    # `pelorin click` clicks here; wlroots lets no program read the pointer
    # (--at is required) and gives it no keys (no Ctrl+A).
    CLICK_AT = POINT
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
    def launch(self):
        log = os.path.join(WORKDIR, f"sway-{next(self._runs):02d}-{self._testMethodName}.log")
        p = Pelorin(BINARY, log)
        self.started.append(p)
        return p

    def start(self):
        """A fresh pelorin, its start-up notice about binding `pelorin --stop`
        read and closed."""
        p = self.launch()
        notice = p.wait_dialog(SOON)
        self.assertIsNotNone(notice, "no start-up notice about binding keys")
        self.assertIn(TEXTS["kBindStopKeyYourself"], notice.texts)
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

    def views_of(self, p):
        """pelorin's windows as sway lists them, oldest first: the main
        window, then its box."""
        return sorted((v for v in views() if v.get("pid") == p.process.pid), key=lambda v: v["id"])

    def window_rect(self, p):
        """Where sway shows pelorin's main window (the first it listed)."""
        found = self.views_of(p)
        if not found:
            return None
        r = found[0]["rect"]
        return r["x"], r["y"], r["width"], r["height"]

    def float_window(self, p, x, y):
        """Floats pelorin's main window at (x, y), as a user's rule would."""
        self.assertTrue(wait_for(lambda: self.views_of(p), SOON), "sway does not list pelorin's window")
        main = self.views_of(p)[0]["id"]
        swaymsg(f"[con_id={main}] floating enable, move position {x} {y}")
        self.assertTrue(wait_for(lambda: (self.window_rect(p) or (0, 0))[:2] == (x, y), SOON),
                        f"pelorin's window is at {self.window_rect(p)}, not {x},{y}")
        return self.window_rect(p)

    def view_of(self, p, window):
        """The view sway shows for window (the main window or a box): the
        one of pelorin's whose size is nearest the window's surface."""
        box = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        found = self.views_of(p)
        self.assertTrue(found, "sway lists no window of pelorin")
        return min(found, key=lambda v: abs(box.width - v["rect"]["width"]) + abs(box.height - v["rect"]["height"]))

    def point_at_control(self, p, window, control):
        """Puts the seat's pointer in the middle of control, as the user's
        mouse does: window (the main window or a box) is where sway shows it,
        and a Wayland client tells its controls' places in its surface, whose
        shadows (drawn by the toolkit) lie outside the rectangle sway gives."""
        box = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        at = control.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        r = self.view_of(p, window)["rect"]
        rx, ry, rw, rh = r["x"], r["y"], r["width"], r["height"]
        x = rx + at.x - box.x - (box.width - rw) // 2 + at.width // 2
        y = ry + at.y - box.y - (box.height - rh) // 2 + at.height // 2
        move_pointer(x, y)

    def click_for_real(self, p, window, control):
        """A left click in the middle of control, as the user's mouse makes it."""
        self.point_at_control(p, window, control)
        click()

    def close_box_for_real(self, p, box):
        """Closes box with a click of the seat's mouse on its button, knowing
        whether the press arrived: GTK arms a button while it is held down on
        it. sway may drop a press that comes right after the pointer was put
        on a box that just appeared, before the box has the pointer: the
        button then never arms, and only then is the press made again. A
        press that arrived and left the box up fails."""
        button = box.buttons[0]
        self.assertFalse(armed(button), "the box's button shows pressed before any press")
        for _ in range(3):
            self.point_at_control(p, box.acc, button)
            swaymsg("seat", "-", "cursor", "press", "button1")
            arrived = wait_for(lambda: armed(button), SOON)
            swaymsg("seat", "-", "cursor", "release", "button1")
            if arrived:
                break
        else:
            self.fail("no press reached the box's button: sway dropped three")
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the box's button was pressed, but the box stayed")

    def assert_fixed_at(self, p, x, y):
        moved = time.monotonic_ns()
        move_pointer(*ELSEWHERE if (x, y) != ELSEWHERE else POINT)
        wait_past(moved, QUIET)
        self.assertTrue(p.fields_show(x, y), f"the point is not fixed at {x},{y}: "
                        f"{p.text('Edit_X')},{p.text('Edit_Y')}")

    # ----------------------------------------------------------------------
    def test_its_windows_are_ordinary_windows_that_take_the_users_clicks_and_typing(self):
        # The start-up notice is a box sway shows over the window: the
        # overlays step aside while it is up, and its button closes it.
        p = self.launch()
        notice = p.wait_dialog(SOON)
        self.assertIsNotNone(notice, "no start-up notice")
        self.assertTrue(wait_for(lambda: len(self.views_of(p)) == 2, SOON),
                        f"sway lists {len(self.views_of(p))} windows of pelorin, not the window and its box")
        self.close_box_for_real(p, notice)
        tree = swaymsg("-t", "get_tree")
        workspaces = [w["name"] for o in tree["nodes"] for w in o.get("nodes", [])
                      if any(v.get("pid") == p.process.pid for v in views(w))]
        self.assertEqual(workspaces, ["1"], "the window is on one workspace only")
        # Moved by sway as any window (a user's rule, or a drag).
        x, y, w, h = self.float_window(p, 10, 10)
        self.assertEqual((x, y), (10, 10))
        self.float_window(p, 300, 250)
        # The point fixed, the window takes clicks: a choice made with the
        # mouse, a field that takes typing (the compositor's virtual
        # keyboard, as wtype makes it).
        self.fix_point(p, *ELSEWHERE)
        self.click_for_real(p, p.frame, p.control("RadioButton_C2"))
        self.assertTrue(wait_for(lambda: p.checked("RadioButton_C2"), SOON), "the click did not reach the choice")
        self.click_for_real(p, p.frame, p.control("EditClickTime"))
        subprocess.run(["wtype", "-k", "End", "-k", "BackSpace", "-k", "BackSpace", "7"], check=True, timeout=20)
        self.assertTrue(wait_for(lambda: p.text("EditClickTime") == "107", SOON),
                        f"the period field shows {p.text('EditClickTime')!r} after typing")
        self.end(p)

    def test_the_fields_follow_the_pointer_over_the_desktop_other_windows_and_its_own(self):
        p = self.start()
        x, y, w, h = self.float_window(p, 500, 300)
        rx, ry, rw, rh = REC
        points = (
            (5, 700), (SCREEN[0] - 1, SCREEN[1] - 1), (SCREEN[0] - 1, 0),  # the desktop, its far corners
            (rx, ry), (rx + rw - 1, ry + rh - 1),  # the recorder's corners
            (x, y), (min(x + w, SCREEN[0]) - 1, min(y + h, SCREEN[1]) - 1), (x + w // 3, y + h // 3),  # its own
            (x - 1, y - 1),  # just outside it
        )
        for point in points:
            with self.subTest(point=point):
                self.assert_fields_follow(p, *point)
        self.end(p)

    def test_enter_fixes_the_point_while_another_window_has_the_focus(self):
        # Typed through the compositor's virtual keyboard: the overlay takes
        # it wherever the focus was.
        for key in ("Return", "KP_Enter"):
            with self.subTest(key=key):
                p = self.start()
                swaymsg('[app_id="pelorin-recorder"] focus')
                self.assert_fields_follow(p, *POINT)
                subprocess.run(["wtype", "-k", key], check=True, timeout=20)
                self.assert_fixed_at(p, *POINT)
                self.end(p)

    def test_enter_fixes_the_point_after_sway_moves_the_focus_while_tracking(self):
        # As a user's binding does ($mod+Left, $mod+2): sway moves the focus
        # while the fields follow the pointer. Each time the keyboard leaves
        # the overlay for a moment (sway 1.7 gives it to the window, then
        # back); the next Enter must fix the point and reach no window.
        for moves in (['[app_id="pelorin-recorder"] focus'], ["workspace 2", "workspace 1"]):
            with self.subTest(moves=moves):
                p = self.start()
                self.assert_fields_follow(p, *POINT)
                self.recorder.clear()
                for move in moves:
                    swaymsg(move)
                subprocess.run(["wtype", "-k", "Return"], check=True, timeout=20)
                self.assert_fixed_at(p, *POINT)
                self.assertEqual(self.recorder.keys(), [], "Enter reached the window sway focused")
                self.end(p)

    def test_a_left_click_on_the_overlay_fixes_the_point_and_later_clicks_reach_programs(self):
        p = self.start()
        self.assert_fields_follow(p, *POINT)
        click()
        self.assert_fixed_at(p, *POINT)
        self.assertEqual(self.recorder.downs(), [], "the click that fixed the point reached the recorder")
        # The overlays are gone: the user's next click lands where it is.
        move_pointer(*POINT)
        click()
        self.assertTrue(wait_for(self.recorder.downs, SOON), "a click after the point was fixed did not land")
        self.assert_all_at(self.recorder.downs(), *POINT)
        self.end(p)

    def test_no_notice_when_sway_binds_the_stop_command(self):
        conf = os.path.join(WORKDIR, "sway.conf")
        with open(conf) as f:
            original = f.read()
        try:
            with open(conf, "a") as f:
                f.write("bindsym --to-code Mod4+Ctrl+a exec pelorin --stop\n")
            swaymsg("reload")
            self.assertIn("exec pelorin --stop", swaymsg("-t", "get_config")["config"])
            p = self.launch()
            # The fields follow the pointer only once no box is up.
            self.assert_fields_follow(p, *POINT)
            self.assertEqual(p.dialogs(), [], "a notice although sway binds `pelorin --stop`")
            self.end(p)
        finally:
            with open(conf, "w") as f:
                f.write(original)
            swaymsg("reload")

    @unittest.skipUnless(os.environ.get("PELORIN_SWAY_OUTPUTS") == "2", "one output (sway-session.sh --second-output)")
    def test_the_fields_follow_the_pointer_on_a_second_output(self):
        # HEADLESS-2, 800x600, sits right of HEADLESS-1.
        p = self.start()
        for point in ((SCREEN[0], 0), (SCREEN[0] + 799, 599), (SCREEN[0] + 417, 283), (SCREEN[0] - 1, 767)):
            with self.subTest(point=point):
                self.assert_fields_follow(p, *point)
        self.end(p)

    @unittest.skipUnless(os.environ.get("PELORIN_SWAY_OUTPUTS") == "2", "one output (sway-session.sh --second-output)")
    def test_a_second_output_going_and_coming_while_a_box_is_up_and_while_tracking(self):
        second = (SCREEN[0] + 417, 283)
        p = self.launch()
        notice = p.wait_dialog(SOON)
        self.assertIsNotNone(notice, "no start-up notice")
        try:
            swaymsg("output", "HEADLESS-2", "disable")
            swaymsg("output", "HEADLESS-2", "enable")
            notice.press_ok()
            self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the notice did not close")
            self.assert_fields_follow(p, *second)
            # Unplugged while tracking: its overlay goes with it, the rest stay.
            swaymsg("output", "HEADLESS-2", "disable")
            self.assert_fields_follow(p, *POINT)
            self.assertTrue(p.running(), p.log_text())
            # Plugged back: a new overlay covers it.
            swaymsg("output", "HEADLESS-2", "enable")
            self.assert_fields_follow(p, *second)
            swaymsg("output", "HEADLESS-2", "disable")
            swaymsg("output", "HEADLESS-1", "disable")
            swaymsg("output", "HEADLESS-1", "enable")
            swaymsg("output", "HEADLESS-2", "enable")
            self.assert_fields_follow(p, *POINT)
            self.assert_fields_follow(p, *second)
            click()
            self.assert_fixed_at(p, *second)
        finally:
            swaymsg("output", "HEADLESS-1", "enable")
            swaymsg("output", "HEADLESS-2", "enable")
        self.end(p)
        self.assertNotIn("ERROR: AddressSanitizer", p.log_text())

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
