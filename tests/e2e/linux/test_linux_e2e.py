"""The Linux edition end to end (run-e2e.sh): the real pelorin on a private
display, its window driven through AT-SPI, the pointer and the keys moved
and pressed with xdotool as a user would, with the keyboard focus in the
click recorder, another X client whose log tells which clicks and keys
reached it."""

import faulthandler
import itertools
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pelorin_driver import Pelorin, quiet_pyatspi  # noqa: E402
from xharness import Recorder, gaps_ms, median, move_pointer, press_key, wait_for, windows_of  # noqa: E402

BINARY = os.environ.get("PELORIN_BIN", "")
WORKDIR = os.environ.get("PELORIN_X_WORKDIR", "/tmp")

# Inside the recorder (300x300+20+20); pelorin's window is centred on the
# 1280x1024 screen, far from it.
POINT = (100, 150)
ELSEWHERE = (137, 191)

RECORD_BROWSER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "..", "..", "..", "scripts", "wine", "record-browser.sh")

COORDINATES_NOTICE = "请设置鼠标自动点击所在坐标."
PERIOD_NOTICE = "请设置鼠标自动点击时间周期."


class PelorinLinuxE2E(unittest.TestCase):
    recorder = None
    _runs = itertools.count(1)

    @classmethod
    def setUpClass(cls):
        quiet_pyatspi()
        cls.recorder = Recorder.from_environment()

    def setUp(self):
        # A test that hangs (a call the program never answers) ends the run
        # with every thread's stack rather than waiting for CTest's timeout.
        faulthandler.dump_traceback_later(120, exit=True)
        self.assertTrue(os.access(BINARY, os.X_OK), f"no program at {BINARY!r}")
        self.started = []
        move_pointer(0, 0)
        self.recorder.clear()
        self.pelorin = self.start()

    def tearDown(self):
        for p in self.started:
            p.kill()
        faulthandler.cancel_dump_traceback_later()

    def start(self, env=None):
        log = os.path.join(WORKDIR, f"pelorin-{next(self._runs):02d}-{self._testMethodName}.log")
        p = Pelorin(BINARY, log, env)
        self.started.append(p)
        return p

    def end(self, p):
        """Ends pelorin with its exit button."""
        p.press("Button4")
        self.assertTrue(p.wait_exit(10), "the exit button did not end the program")
        self.assertEqual(p.process.returncode, 0, p.log_text())

    def fix_point(self, p, x, y):
        """Points at (x, y), waits for the fields to follow, then presses
        Return with the keyboard focus in the recorder."""
        move_pointer(x, y)
        self.assertTrue(wait_for(lambda: p.fields_show(x, y), 3),
                        f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")
        self.recorder.focus()
        press_key("Return")
        move_pointer(x + 37, y + 41)
        time.sleep(0.4)
        self.assertTrue(p.fields_show(x, y), "Return did not fix the point")

    def assert_all_at(self, events, x, y):
        self.assertEqual({(e.x, e.y, e.detail) for e in events}, {(x, y, "1")},
                         "clicks away from the point or with another button")

    def assert_presses_paired(self, events):
        kinds = [e.kind for e in events]
        if kinds and kinds[-1] == "down":
            kinds.pop()  # its release may still be on the way
        self.assertEqual(kinds, ["down", "up"] * (len(kinds) // 2), "a press without its release")

    # ----------------------------------------------------------------------
    def test_fields_show_the_initial_values_and_follow_the_pointer(self):
        p = self.pelorin
        self.assertEqual(p.window_titles(), ["Pelorin"])
        self.assertEqual(p.window_geometry(), ((1280 - 347) // 2, (1024 - 311) // 2, 347, 311), "centred, 347x311")
        self.assertEqual(p.text("Edit_X"), "0")  # the pointer is at 0,0
        self.assertEqual(p.text("Edit_Y"), "0")
        self.assertEqual(p.text("EditClickTime"), "1000")
        self.assertEqual(p.text("EditVer"), "1.0.20100125")
        self.assertTrue(p.checked("RadioButton_C1"))
        self.assertFalse(p.checked("RadioButton_C2"))
        for x, y in ((123, 234), (900, 700), (5, 1000)):
            move_pointer(x, y)
            self.assertTrue(wait_for(lambda: p.fields_show(x, y), 3),
                            f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")
        self.end(p)

    def test_single_clicks_land_on_the_fixed_point_every_period(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.set_text("EditClickTime", "200")
        self.assertEqual(p.text("EditClickTime"), "200")
        self.recorder.clear()
        p.press("Button3")
        self.assertTrue(wait_for(self.recorder.downs, 5), "no click arrived")
        first = self.recorder.downs()[0].ns
        time.sleep(1.8)
        clicks = self.recorder.clicks()
        downs = [e for e in clicks if e.kind == "down"]
        in_window = [e for e in downs if e.ns - first < 1.5e9]
        self.assert_all_at(clicks, *POINT)
        self.assert_presses_paired(clicks)
        self.assertTrue(5 <= len(in_window) <= 11, f"{len(in_window)} clicks in 1.5 s at 200 ms")
        self.assertAlmostEqual(median(gaps_ms(downs)), 200, delta=200 * 0.35)
        self.end(p)

    def test_double_clicks_come_in_pairs_100_ms_apart_every_period(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.press("RadioButton_C2")
        self.assertTrue(wait_for(lambda: p.checked("RadioButton_C2"), 2))
        self.assertFalse(p.checked("RadioButton_C1"))
        p.set_text("EditClickTime", "500")
        self.recorder.clear()
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 10, 8),
                        f"only {len(self.recorder.downs())} presses arrived")
        clicks = self.recorder.clicks()
        downs = [e for e in clicks if e.kind == "down"][:10]
        self.assert_all_at(clicks, *POINT)
        self.assert_presses_paired(clicks)
        gaps = gaps_ms(downs)
        inside = gaps[0::2]  # press, release, pause, press, release
        between = [a + b for a, b in zip(gaps[0::2], gaps[1::2])]
        self.assertAlmostEqual(median(inside), 100, delta=35, msg=f"gaps {gaps}")
        for g in inside:
            self.assertTrue(40 <= g <= 250, f"pause inside a double click: {g:.1f} ms; gaps {gaps}")
        self.assertAlmostEqual(median(between), 500, delta=500 * 0.35, msg=f"gaps {gaps}")
        self.end(p)

    def test_an_empty_field_or_a_bad_period_shows_its_notice_and_does_not_click(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        cases = (("no x", "", "150", "50", COORDINATES_NOTICE),
                 ("no y", "100", "", "50", COORDINATES_NOTICE),
                 ("no period", "100", "150", "", PERIOD_NOTICE),
                 ("bad period", "100", "150", "abc", "'abc' is not a valid integer value."))
        for name, x, y, period, notice in cases:
            shown = False
            with self.subTest(name):
                p.set_text("Edit_X", x)
                p.set_text("Edit_Y", y)
                p.set_text("EditClickTime", period)
                self.assertEqual((p.text("Edit_X"), p.text("Edit_Y"), p.text("EditClickTime")), (x, y, period))
                self.recorder.clear()
                p.click("Button3")  # with the mouse: the point is fixed, the fields stay
                dialog = p.wait_dialog(5)
                self.assertIsNotNone(dialog, "no dialog")
                shown = True
                self.assertIn(notice, dialog.texts)
                self.assertEqual(p.window_titles(), ["Pelorin", "Pelorin"], "the window and its dialog")
                self.assertEqual(dialog.name, "Pelorin", "the dialog's name for assistive tools")
                dialog.press_ok()
                self.assertTrue(wait_for(lambda: not p.dialogs(), 3), "the dialog did not close")
                time.sleep(0.4)
                self.assertEqual(self.recorder.downs(), [])
            if not shown:
                break  # a dialog may be open where none was seen; the rest would only repeat this
        self.end(p)

    def test_a_notice_opened_through_the_accessible_action_can_be_read_and_closed(self):
        # What a screen reader does: press the start button through its
        # action, read the notice, press its OK button.
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.set_text("EditClickTime", "")
        p.press("Button3")
        dialog = p.wait_dialog(5)
        self.assertIsNotNone(dialog, "no dialog")
        self.assertIn(PERIOD_NOTICE, dialog.texts)
        dialog.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), 3), "the dialog did not close")
        self.assertEqual(p.text("EditClickTime"), "")
        self.end(p)

    def test_return_and_ctrl_a_are_taken_while_it_runs_and_given_back_after_exit(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.set_text("EditClickTime", "100")
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, 5), "clicking did not start")
        self.recorder.focus()
        press_key("ctrl+a")
        time.sleep(0.3)
        stopped = len(self.recorder.downs())
        time.sleep(1.0)
        self.assertEqual(len(self.recorder.downs()), stopped, "Ctrl+A did not stop clicking")
        self.assertTrue(p.running())
        self.assertEqual(self.recorder.keys(), [], "Return or Ctrl+A reached the program with the focus")

        self.end(p)
        self.recorder.clear()
        self.recorder.focus()
        press_key("Return")
        press_key("ctrl+a")
        self.assertTrue(wait_for(lambda: len(self.recorder.keys()) >= 2, 3),
                        f"after exit the recorder got only {self.recorder.keys()}")
        self.assertEqual(self.recorder.keys(), ["Return", "ctrl+a"])

    def test_a_second_copy_gets_neither_key(self):
        first = self.pelorin
        move_pointer(*POINT)
        self.assertTrue(wait_for(lambda: first.fields_show(*POINT), 3))
        second = self.start()
        self.assertTrue(second.running(), second.log_text())
        self.dismiss_keys_notice(second, enter=True, ctrl_a=True)
        self.assertTrue(wait_for(lambda: second.fields_show(*POINT), 3))

        self.recorder.focus()
        press_key("Return")
        move_pointer(*ELSEWHERE)
        self.assertTrue(wait_for(lambda: second.fields_show(*ELSEWHERE), 3),
                        "Return fixed the second copy's point")
        self.assertTrue(first.fields_show(*POINT), "the first copy did not get Return")

        second.set_text("EditClickTime", "100")
        second.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, 5), "the second copy did not click")
        self.recorder.focus()
        press_key("ctrl+a")
        time.sleep(0.3)
        before = len(self.recorder.downs())
        time.sleep(0.6)
        self.assertGreater(len(self.recorder.downs()), before, "Ctrl+A stopped the second copy")
        self.assert_all_at(self.recorder.clicks(), *ELSEWHERE)
        self.assertEqual(self.recorder.keys(), [], "a key reached the program with the focus")
        self.assertTrue(first.running(), first.log_text())
        self.assertTrue(second.running(), second.log_text())

        self.end(second)
        self.end(first)

    def dismiss_keys_notice(self, p, enter, ctrl_a):
        """The notice a copy shows at start when a key is held elsewhere: it
        names the key(s) lost and the other ways to stop."""
        dialog = p.wait_dialog(5)
        self.assertIsNotNone(dialog, "no notice of the keys held elsewhere")
        text = "".join(dialog.texts)
        self.assertEqual(text.startswith("Enter"), enter, text)
        self.assertEqual("Ctrl+A" in text.split("。")[0], ctrl_a, text)
        self.assertIn("“退出程序”", text)
        self.assertIn("关闭按钮", text)
        dialog.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), 3), "the notice did not close")
        time.sleep(0.5)
        self.assertEqual(p.dialogs(), [], "the notice came again")

    def test_after_return_fixes_the_point_other_programs_get_it_back_but_not_ctrl_a(self):
        p = self.pelorin
        self.assertEqual(p.dialogs(), [], "a notice although both keys were free")
        self.fix_point(p, *POINT)
        self.recorder.clear()
        self.recorder.focus()
        press_key("Return")
        press_key("KP_Enter")
        press_key("ctrl+a")
        self.assertTrue(wait_for(lambda: len(self.recorder.keys()) >= 2, 3),
                        f"the recorder got only {self.recorder.keys()}")
        time.sleep(0.3)
        self.assertEqual(self.recorder.keys(), ["Return", "KP_Enter"], "Ctrl+A is no longer taken")
        self.end(p)

    def test_a_copy_started_after_the_first_fixed_its_point_gets_enter_only_and_says_so(self):
        first = self.pelorin
        self.fix_point(first, *POINT)
        second = self.start()
        self.dismiss_keys_notice(second, enter=False, ctrl_a=True)
        move_pointer(*ELSEWHERE)
        self.assertTrue(wait_for(lambda: second.fields_show(*ELSEWHERE), 3))
        self.recorder.focus()
        press_key("KP_Enter")  # the keypad's Enter fixes the point too
        move_pointer(*POINT)
        time.sleep(0.4)
        self.assertTrue(second.fields_show(*ELSEWHERE), "the keypad's Enter did not fix the second copy's point")
        self.assertTrue(first.fields_show(*POINT))
        self.assertEqual(self.recorder.keys(), [], "Enter reached the program with the focus")
        self.end(second)
        self.end(first)

    def test_closing_the_window_while_clicking_stops_every_click(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.set_text("EditClickTime", "20")
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, 5), "clicking did not start")
        windows = windows_of(p.process.pid, "Pelorin")
        self.assertEqual(len(windows), 1, "pelorin's window")
        p.close()
        self.assertTrue(p.wait_exit(10), "closing the window did not end the program")
        self.assertEqual(p.process.returncode, 0, p.log_text())
        time.sleep(0.6)
        # The recorder logs in the X server's order: its window's unmap
        # marks the moment it went, whatever the delays on the way.
        events = self.recorder.events("down", "up", "unmap", "destroy")
        gone = [i for i, e in enumerate(events) if e.kind in ("unmap", "destroy") and int(e.detail) == windows[0]]
        self.assertTrue(gone, "the recorder did not see the window go")
        after = [e for e in events[gone[0]:] if e.kind in ("down", "up")]
        self.assertEqual(after, [], "button events after the window went")
        clicks = [e for e in events if e.kind in ("down", "up")]
        self.assertEqual(clicks[-1].kind, "up", "the button was left pressed")
        self.assert_presses_paired(clicks)

    def test_the_window_answers_and_ctrl_a_leaves_no_press_while_double_clicking_at_50_ms(self):
        # The clicks run on a thread of their own: the main loop still
        # answers assistive tools, draws and takes text, and Ctrl+A leaves no
        # press after the double click under way.
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.press("RadioButton_C2")
        p.set_text("EditClickTime", "50")
        self.recorder.clear()
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 4, 5), "double clicking did not start")
        for i in range(5):
            started = time.monotonic()
            p.set_text("EditVer", f"2.{i}")
            self.assertEqual(p.text("EditVer"), f"2.{i}")
            self.assertLess(time.monotonic() - started, 1.0, "the main loop answered late")
        self.recorder.focus()
        pressed = time.monotonic_ns()
        press_key("ctrl+a")
        time.sleep(1.5)
        late = [e for e in self.recorder.downs() if e.ns > pressed + 400_000_000]
        self.assertEqual(late, [], "a press long after Ctrl+A")
        self.assert_presses_paired(self.recorder.clicks())
        self.end(p)

    def test_the_next_report_shows_as_soon_as_the_previous_one_is_closed(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.set_text("Edit_X", "bad")
        p.set_text("EditClickTime", "1")
        self.recorder.clear()
        p.press("Button3")
        for i in range(3):
            dialog = p.wait_dialog(5)
            self.assertIsNotNone(dialog, f"report {i + 1} did not show")
            self.assertIn("'bad' is not a valid integer value.", dialog.texts)
            self.assertEqual(len(p.dialogs()), 1, "one report at a time")
            closed = time.monotonic()
            dialog.press_ok()
            self.assertTrue(wait_for(lambda: not p.dialogs() or p.dialogs()[0].acc != dialog.acc, 2))
            self.assertIsNotNone(p.wait_dialog(1.0), f"report {i + 2} was slow to show")
            self.assertLess(time.monotonic() - closed, 1.5)
        self.assertEqual(self.recorder.downs(), [])
        p.kill()

    def test_the_update_link_reaches_the_browser_as_one_argument_and_runs_nothing(self):
        # A stand-in browser first on the path records what xdg-open is asked
        # to open; a command smuggled into the version text would touch the
        # marker, named by its absolute path.
        folder = os.path.join(WORKDIR, "link")
        os.makedirs(os.path.join(folder, "bin"), exist_ok=True)
        stand_in = os.path.join(folder, "bin", "xdg-open")
        with open(stand_in, "w") as f:
            f.write(f'#!/bin/sh\nexec {RECORD_BROWSER} "$@"\n')
        os.chmod(stand_in, 0o755)
        marker = os.path.join(folder, "injected")
        env = dict(os.environ, PATH=os.path.dirname(stand_in) + ":" + os.environ["PATH"], PELORIN_SESSION=folder)
        self.pelorin.kill()
        p = self.start(env)
        base = p.text("Label6") + "?qq=Pelorin"
        touch = f"touch {marker}"
        versions = (("spaces", "2.0 beta 1"), ("quotes", "2.0\"x\" 'y'"),
                    ("shell characters", f"1&{touch};$({touch})`{touch}`|x>y"),
                    ("percent", "%20%41%%"), ("non-ASCII", "版本二·ß"), ("controls", "a\tb\x01c"))
        for name, version in versions:
            with self.subTest(name):
                if os.path.exists(marker):
                    os.remove(marker)
                opened = os.path.join(folder, "opened.d")
                before = len([n for n in os.listdir(opened) if n.endswith(".argc")]) if os.path.isdir(opened) else 0
                p.set_text("EditVer", version)
                self.assertEqual(p.text("EditVer"), version)
                p.press("Button2")
                address = os.path.join(opened, str(before))
                self.assertTrue(wait_for(lambda: os.path.exists(address), 10), "the browser was not started")
                time.sleep(0.5)  # a command smuggled in would run about now
                with open(address + ".argc") as f:
                    self.assertEqual(f.read(), "1\n")
                with open(address, encoding="utf-8", errors="surrogateescape") as f:
                    self.assertEqual(f.read(), base + version)
                self.assertFalse(os.path.exists(marker), "a command in the text ran")
        self.assertTrue(p.running())
        self.end(p)


if __name__ == "__main__":
    unittest.main()
