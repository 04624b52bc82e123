"""What the end-to-end suites of the desktops reached through the portals
(KDE Plasma, GNOME) share: one full-screen Wayland click recorder for the
class (surface = screen coordinates), a fresh pelorin per test, and the
steps and checks of clicking. Each suite says how its desktop starts a
pelorin (`start`: the notices and dialogs it shows) and fixes the point."""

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
from xharness import gaps_ms, median, wait_for, wait_past  # noqa: E402

BINARY = os.environ.get("PELORIN_BIN", "")
RECORDER = os.environ.get("PELORIN_WL_RECORDER", "")
SOON = 15
# A check that nothing happens looks this long after the event it follows.
QUIET = 1.0


class PortalCase(unittest.TestCase):
    """Subclasses set `recorder` in setUpClass and define `start()`: a
    running pelorin whose fields show the pointer, its start-up notices
    dealt with."""
    recorder = None
    runs = 0
    WORKDIR = "/tmp"

    @classmethod
    def setUpClass(cls):
        quiet_pyatspi()

    @classmethod
    def tearDownClass(cls):
        if cls.recorder is not None:
            cls.recorder.stop()

    def setUp(self):
        self.assertTrue(os.access(BINARY, os.X_OK), f"no program at {BINARY!r}")
        self.started = []
        self.recorder.clear()
        self.pelorin = self.start()

    def launch(self):
        """A fresh pelorin whose window is up, its log in the work folder;
        ended after the test, also one whose setUp failed."""
        PortalCase.runs += 1
        p = Pelorin(BINARY, os.path.join(self.WORKDIR, f"pelorin-{self.runs:02d}-{self._testMethodName}.log"))
        self.started.append(p)
        self.addCleanup(p.kill)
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
        self.consent(p)

    def consent(self, p):
        """What the desktop asks when p starts clicking (nothing here)."""

    def command(self, *args):
        return subprocess.run([BINARY, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=SOON)

    def assert_all_at(self, events, x, y):
        self.assertEqual({(e.x, e.y, e.detail) for e in events}, {(x, y, "1")},
                         "clicks away from the point or with another button")

    def assert_presses_paired(self, events):
        """Every press has its release, the last one too: read once the
        run ended (stop_clicking)."""
        kinds = [e.kind for e in events if e.kind in ("down", "up")]
        self.assertEqual(kinds, ["down", "up"] * ((len(kinds) + 1) // 2), "a press without its release")

    def stop_clicking(self):
        """`pelorin --stop`, then the run's end: the tick under way lands
        (its press and its release) or not, and nothing comes for QUIET
        after the last event. Returns when the command was answered."""
        stopped = self.command("--stop")
        self.assertEqual(stopped.returncode, 0, stopped.stdout)
        answered = time.monotonic_ns()

        def ended():
            events = [e for e in self.recorder.clicks() if e.kind in ("down", "up")]
            return not events or time.monotonic_ns() - events[-1].ns > QUIET * 1e9
        self.assertTrue(wait_for(ended, SOON), "clicks kept coming after --stop")
        return answered

    def assert_nothing_after(self, since_ns, allowed=1):
        """At most `allowed` presses (the tick under way) after since_ns."""
        wait_past(since_ns, QUIET)
        late = [e for e in self.recorder.downs() if e.ns > since_ns]
        self.assertLessEqual(len(late), allowed, f"{len(late)} presses after the stop was known")

    def assert_report(self, p, text):
        """The program's report says `text`; it is closed with its button."""
        dialog = p.wait_dialog(SOON)
        self.assertIsNotNone(dialog, f"no report saying {text!r}")
        self.assertIn(text, dialog.texts)
        dialog.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the report did not close")

    def end(self, p):
        p.press("Button4")
        self.assertTrue(p.wait_exit(SOON), "the exit button did not end the program")
        self.assertEqual(p.process.returncode, 0, p.log_text())



class ClickingCases:
    """The cases every portal desktop checks the same way, for a subclass of
    PortalCase; CLICK_POINTS are points away from the program's window."""
    CLICK_POINTS = ()

    def test_single_clicks_land_on_the_exact_pixel_every_period(self):
        p = self.pelorin
        for x, y in self.CLICK_POINTS:
            with self.subTest(point=(x, y)):
                self.start_clicking(p, x, y, 200)
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 6, SOON),
                                f"{len(self.recorder.downs())} presses arrived")
                self.assert_nothing_after(self.stop_clicking())
                clicks = self.recorder.clicks()
                self.assert_all_at(clicks, x, y)
                self.assert_presses_paired(clicks)
                downs = [e for e in clicks if e.kind == "down"][:6]
                self.assertAlmostEqual(median(gaps_ms(downs)), 200, delta=200 * 0.35, msg=gaps_ms(downs))
        self.end(p)

    def test_double_clicks_come_in_pairs_100_ms_apart_every_period(self):
        p = self.pelorin
        x, y = self.CLICK_POINTS[0]
        self.start_clicking(p, x, y, 500, double=True)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 10, SOON),
                        f"only {len(self.recorder.downs())} presses arrived")
        self.stop_clicking()
        clicks = self.recorder.clicks()
        self.assert_all_at(clicks, x, y)
        self.assert_presses_paired(clicks)
        gaps = gaps_ms([e for e in clicks if e.kind == "down"][:10])
        inside, between = gaps[0::2], [a + b for a, b in zip(gaps[0::2], gaps[1::2])]
        self.assertAlmostEqual(median(inside), 100, delta=35, msg=f"gaps {gaps}")
        self.assertAlmostEqual(median(between), 500, delta=500 * 0.35, msg=f"gaps {gaps}")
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
                self.assert_report(p, TEXTS[notice])
                wait_past(time.monotonic_ns(), QUIET)
                self.assertEqual(self.recorder.downs(), [])
        self.end(p)

    def test_closing_while_clicking_leaves_no_click_after(self):
        p = self.pelorin
        x, y = self.CLICK_POINTS[-1]
        self.start_clicking(p, x, y, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        closing = time.monotonic_ns()
        p.press("Button4")
        self.assertTrue(p.wait_exit(SOON), "the exit button did not end the program")
        ended = time.monotonic_ns()
        self.assertEqual(p.process.returncode, 0, p.log_text())
        wait_past(ended, QUIET)
        self.assertEqual([e for e in self.recorder.downs() if e.ns > ended], [], "a click after the exit")
        # The ticks under way while the button's press reached the window
        # may still land; no more.
        late = [e for e in self.recorder.downs() if e.ns > closing]
        self.assertLessEqual(len(late), 2, f"{len(late)} presses after the close button was pressed")
        clicks = self.recorder.clicks()
        self.assert_all_at(clicks, x, y)
        # The last press has its release: no button is left down.
        self.assertEqual(clicks[-1].kind, "up", "the button was left pressed")
        self.assert_presses_paired(clicks)
