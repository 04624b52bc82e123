"""The Linux edition end to end (run-e2e.sh): the real pelorin on a private
display, its window driven through AT-SPI, the pointer and the keys moved
and pressed with xdotool as a user would, with the keyboard focus in the
click recorder, another X client whose log tells which clicks and keys
reached it."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import BINARY, SOON, WORKDIR, PelorinCase  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from xharness import (  # noqa: E402
    gaps_ms, median, move_pointer, press_key, wait_for, wait_past, windows_of)


# Inside the recorder (300x300+20+20); pelorin's window is centred on the
# 1280x1024 screen, far from it.
POINT = (100, 150)
ELSEWHERE = (137, 191)

RECORD_BROWSER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "..", "..", "..", "scripts", "wine", "record-browser.sh")

COORDINATES_NOTICE = TEXTS["kSetPoint"]
PERIOD_NOTICE = TEXTS["kSetPeriod"]
FIX_KEY_NOTICE = TEXTS["kFixKeyHeldElsewhere"]
STOP_KEY_NOTICE = TEXTS["kStopKeyHeldElsewhere"]

# A key typed while the program may still hold it is typed again after this
# long without reaching the recorder.
RETYPE = 1.0
# A check that nothing happens looks this long after the event it follows.
QUIET = 1.0
# xdotool moves the pointer by a warp; a copy that follows the pointer reads
# it at every tick (100 ms), so a check that the fields stay still looks
# several ticks long.
WARP_SEEN = 0.5


class PelorinLinuxE2E(PelorinCase):
    def setUp(self):
        super().setUp()
        self.pelorin = self.start()

    def fix_point(self, p, x, y, key="Return"):
        """Points at (x, y), waits for the fields to follow, then presses
        Return (or key) with the keyboard focus in the recorder. The program
        gives Enter back once the point is fixed: the Enter typed after that
        reaches the recorder, and the fields no longer follow the pointer."""
        move_pointer(x, y)
        self.assertTrue(wait_for(lambda: p.fields_show(x, y), SOON),
                        f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")
        self.type_until_it_arrives(key, "Enter reached the program with the focus before it fixed the point")
        moved = time.monotonic_ns()
        move_pointer(x + 37, y + 41)
        wait_past(moved, WARP_SEEN)
        self.assertTrue(p.fields_show(x, y), f"{key} did not fix the point")
        self.recorder.clear()

    def type_until_it_arrives(self, key, taken_message):
        """Types key with the keyboard focus in the recorder, then again,
        until one reaches the recorder; the first must not (a program holds
        it and lets it go when it has acted on it). Returns the recorder's
        event of the first that reached it."""
        self.recorder.focus()

        def arrived():
            return [e for e in self.recorder.events("key") if e.detail == key]

        before = len(arrived())
        typed = 0
        end = time.monotonic() + SOON
        while time.monotonic() < end:
            press_key(key)
            typed += 1
            if wait_for(lambda: len(arrived()) > before, RETYPE):
                break
        got = arrived()[before:]
        self.assertTrue(got, f"{key} typed {typed} times never reached the recorder")
        self.assertLess(len(got), typed, taken_message)
        return got[0]

    def stop_with_ctrl_a(self):
        """Stops clicking with Ctrl+A typed into the recorder. The program
        gives Ctrl+A back when clicking stops, so the stop is known by the
        first Ctrl+A that reaches the recorder; returns when it was read."""
        return self.type_until_it_arrives("ctrl+a", "Ctrl+A reached the program with the focus while clicking").ns

    def assert_no_tick_after(self, since_ns, presses_per_tick=1, at=None):
        """Nothing clicks for QUIET after since_ns (a stop is known by then)
        but what is left of the tick under way: at most presses_per_tick
        presses (at the point at, when given)."""
        wait_past(since_ns, QUIET)
        late = [e for e in self.recorder.downs() if e.ns > since_ns and (at is None or (e.x, e.y) == at)]
        self.assertLessEqual(len(late), presses_per_tick,
                             f"{len(late)} presses in the {QUIET} s after the stop was known")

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
            self.assertTrue(wait_for(lambda: p.fields_show(x, y), SOON),
                            f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")
        self.end(p)

    def test_single_clicks_land_on_the_fixed_point_every_period(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.set_text("EditClickTime", "200")
        self.assertEqual(p.text("EditClickTime"), "200")
        self.recorder.clear()
        p.press("Button3")
        self.assertTrue(wait_for(self.recorder.downs, SOON), "no click arrived")
        first = self.recorder.downs()[0].ns
        # The log is in order: once a press after the 1.5 s window is in,
        # every press inside it is too.
        self.assertTrue(wait_for(lambda: self.recorder.downs()[-1].ns - first >= 1.5e9, SOON),
                        f"clicking stopped after {len(self.recorder.downs())} presses")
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
        self.assertTrue(wait_for(lambda: p.checked("RadioButton_C2"), SOON))
        self.assertFalse(p.checked("RadioButton_C1"))
        p.set_text("EditClickTime", "500")
        self.recorder.clear()
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 10, SOON),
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
                dialog = p.wait_dialog(SOON)
                self.assertIsNotNone(dialog, "no dialog")
                shown = True
                self.assertIn(notice, dialog.texts)
                self.assertEqual(p.window_titles(), ["Pelorin", "Pelorin"], "the window and its dialog")
                self.assertEqual(dialog.name, "Pelorin", "the dialog's name for assistive tools")
                dialog.press_ok()
                self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the dialog did not close")
                wait_past(time.monotonic_ns(), QUIET)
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
        dialog = p.wait_dialog(SOON)
        self.assertIsNotNone(dialog, "no dialog")
        self.assertIn(PERIOD_NOTICE, dialog.texts)
        dialog.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the dialog did not close")
        self.assertEqual(p.text("EditClickTime"), "")
        self.end(p)

    def test_ctrl_a_reaches_other_programs_except_while_clicking_when_it_stops_the_clicks(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        self.recorder.focus()
        press_key("ctrl+a")
        self.assertTrue(wait_for(lambda: self.recorder.keys() == ["ctrl+a"], SOON),
                        f"before clicking the recorder got {self.recorder.keys()}")
        p.set_text("EditClickTime", "100")
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        stopped = self.stop_with_ctrl_a()
        self.assert_no_tick_after(stopped)
        self.assert_all_at(self.recorder.clicks(), *POINT)
        self.assertTrue(p.running())
        self.recorder.clear()
        press_key("ctrl+a")
        self.assertTrue(wait_for(lambda: self.recorder.keys() == ["ctrl+a"], SOON),
                        f"after the stop the recorder got {self.recorder.keys()}")
        self.end(p)

    def test_return_and_ctrl_a_held_at_exit_are_given_back(self):
        # The point is not fixed and clicks run: both keys are the program's
        # when its exit button is pressed.
        p = self.pelorin
        move_pointer(*POINT)
        self.assertTrue(wait_for(lambda: p.fields_show(*POINT), SOON))
        p.set_text("EditClickTime", "100")
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        self.assert_all_at(self.recorder.clicks(), *POINT)
        self.end(p)
        self.recorder.clear()
        self.recorder.focus()
        press_key("Return")
        press_key("ctrl+a")
        self.assertTrue(wait_for(lambda: len(self.recorder.keys()) >= 2, SOON),
                        f"after exit the recorder got only {self.recorder.keys()}")
        self.assertEqual(self.recorder.keys(), ["Return", "ctrl+a"])

    def test_a_second_copy_does_not_get_enter_from_the_first_and_says_so(self):
        first = self.pelorin
        move_pointer(*POINT)
        self.assertTrue(wait_for(lambda: first.fields_show(*POINT), SOON))
        second = self.start()
        self.assertTrue(second.running(), second.log_text())
        self.dismiss_notice(second, FIX_KEY_NOTICE)
        self.assertTrue(wait_for(lambda: second.fields_show(*POINT), SOON))

        self.fix_point(first, *POINT)
        move_pointer(*ELSEWHERE)
        self.assertTrue(wait_for(lambda: second.fields_show(*ELSEWHERE), SOON),
                        "Return fixed the second copy's point")
        self.assertTrue(first.fields_show(*POINT), "the first copy did not get Return")

        # Ctrl+A, free while the first copy does not click, is the second's
        # while it clicks.
        second.set_text("EditClickTime", "100")
        second.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "the second copy did not click")
        self.assertEqual(second.dialogs(), [], "a notice although Ctrl+A was free")
        stopped = self.stop_with_ctrl_a()
        self.assert_no_tick_after(stopped)
        self.assert_all_at(self.recorder.clicks(), *ELSEWHERE)
        self.assertTrue(first.running(), first.log_text())
        self.assertTrue(second.running(), second.log_text())

        self.end(second)
        self.end(first)

    def dismiss_notice(self, p, notice):
        """A notice of a key held elsewhere (Enter at start-up, Ctrl+A when
        clicking starts): the key lost and what to do instead."""
        dialog = p.wait_dialog(SOON)
        self.assertIsNotNone(dialog, "no notice of the key held elsewhere")
        self.assertIn(notice, dialog.texts)
        other = "Ctrl+A" if notice == FIX_KEY_NOTICE else "Enter"
        self.assertNotIn(other, "".join(dialog.texts), "the notice names a key that was free")
        dialog.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the notice did not close")
        wait_past(time.monotonic_ns(), QUIET)
        self.assertEqual(p.dialogs(), [], "the notice came again")

    def test_after_return_fixes_the_point_other_programs_get_enter_back_and_ctrl_a_while_not_clicking(self):
        p = self.pelorin
        self.assertEqual(p.dialogs(), [], "a notice although both keys were free")
        self.fix_point(p, *POINT)
        self.recorder.clear()
        self.recorder.focus()
        press_key("Return")
        press_key("KP_Enter")
        press_key("ctrl+a")
        self.assertTrue(wait_for(lambda: len(self.recorder.keys()) >= 3, SOON),
                        f"the recorder got only {self.recorder.keys()}")
        self.assertEqual(self.recorder.keys(), ["Return", "KP_Enter", "ctrl+a"])
        self.end(p)

    def test_a_copy_started_after_the_first_fixed_its_point_gets_enter_and_says_when_ctrl_a_is_held(self):
        first = self.pelorin
        self.fix_point(first, *POINT)
        second = self.start()
        wait_past(time.monotonic_ns(), QUIET)
        self.assertEqual(second.dialogs(), [], "a notice at start although both keys were free")
        self.fix_point(second, *ELSEWHERE, key="KP_Enter")  # the keypad's Enter fixes the point too
        self.assertTrue(first.fields_show(*POINT))

        # The first clicks and holds Ctrl+A; the second is told at
        # once when its clicking starts, and clicks on while the notice is
        # open. (Two copies clicking at once may now and then cross their
        # pointer moves: only the second's clicks are counted, at its point.)
        first.set_text("EditClickTime", "200")
        first.press("Button3")
        self.assertTrue(wait_for(lambda: self.recorder.downs(), SOON), "the first copy did not click")
        second.set_text("EditClickTime", "100")
        second.press("Button3")
        dialog = second.wait_dialog(SOON)
        self.assertIsNotNone(dialog, "no notice of Ctrl+A held elsewhere")

        def downs_at(point, since=0):
            return [e for e in self.recorder.downs() if (e.x, e.y) == point and e.ns > since]

        self.assertTrue(wait_for(lambda: len(downs_at(ELSEWHERE)) >= 3, SOON), "the second copy did not click")
        self.assertTrue(second.dialogs(), "the notice went by itself")

        # Ctrl+A stops the first only.
        stopped = self.stop_with_ctrl_a()
        self.assert_no_tick_after(stopped, at=POINT)
        self.assertTrue(wait_for(lambda: downs_at(ELSEWHERE, stopped), SOON), "Ctrl+A stopped the second copy")
        self.dismiss_notice(second, STOP_KEY_NOTICE)
        self.assertTrue(first.running(), first.log_text())
        self.assertTrue(second.running(), second.log_text())
        self.end(second)
        self.end(first)

    def test_closing_the_window_while_clicking_stops_every_click(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.set_text("EditClickTime", "20")
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        windows = windows_of(p.process.pid, "Pelorin")
        self.assertEqual(len(windows), 1, "pelorin's window")
        p.close()
        self.assertTrue(p.wait_exit(SOON), "closing the window did not end the program")
        self.assertEqual(p.process.returncode, 0, p.log_text())
        # The recorder logs in the X server's order: its window's unmap
        # marks the moment it went, whatever the delays on the way; its
        # destruction, at the latest when the program's connections closed,
        # comes after everything the program sent.
        self.assertTrue(wait_for(lambda: any(e.kind == "destroy" and int(e.detail) == windows[0]
                                             for e in self.recorder.events("destroy")), SOON),
                        "the recorder did not see the window destroyed")
        events = self.recorder.events("down", "up", "unmap", "destroy")
        gone = [i for i, e in enumerate(events) if e.kind in ("unmap", "destroy") and int(e.detail) == windows[0]]
        self.assertTrue(gone, "the recorder did not see the window go")
        after = [e for e in events[gone[0]:] if e.kind in ("down", "up")]
        self.assertEqual(after, [], "button events after the window went")
        clicks = [e for e in events if e.kind in ("down", "up")]
        self.assertEqual(clicks[-1].kind, "up", "the button was left pressed")
        self.assert_presses_paired(clicks)

    def test_sigterm_sigint_and_sighup_end_it_as_the_exit_button_does(self):
        # The session's logout, Ctrl+C in a terminal, a closed terminal: the
        # clicks stop with no press left without its release, the keys go
        # back, and the program ends with 0, also with a notice open or in a
        # double click's pause. A signal ignored from the start (nohup, a
        # shell's background job) stays ignored.
        cases = (
            ("SIGTERM", signal.SIGTERM, False, False, False),
            ("SIGINT", signal.SIGINT, False, False, False),
            ("SIGHUP", signal.SIGHUP, False, False, False),
            ("SIGTERM while double clicking", signal.SIGTERM, True, False, False),
            ("SIGHUP with a notice open", signal.SIGHUP, False, True, False),
            ("SIGHUP under nohup", signal.SIGHUP, False, False, True),
        )
        self.pelorin.kill()
        for name, sig, double, notice, ignored in cases:
            with self.subTest(name):
                # Started as a desktop's launcher starts it, with the signal's
                # default action (this harness may run with SIGINT ignored),
                # or with it ignored, as nohup does.
                action = signal.SIG_IGN if ignored else signal.SIG_DFL
                p = self.start(preexec_fn=lambda: signal.signal(sig, action))
                move_pointer(*POINT)
                self.assertTrue(wait_for(lambda: p.fields_show(*POINT), SOON))
                if double:
                    p.press("RadioButton_C2")
                p.set_text("EditClickTime", "20")
                self.recorder.clear()
                p.press("Button3")
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
                windows = windows_of(p.process.pid, "Pelorin")
                self.assertEqual(len(windows), 1, "pelorin's window")
                if notice:
                    # Starting again without a period says so; clicking runs on.
                    p.set_text("EditClickTime", "")
                    p.press("Button3")
                    self.assertIsNotNone(p.wait_dialog(SOON), "no notice")
                os.kill(p.process.pid, sig)
                if ignored:
                    sent = time.monotonic_ns()
                    self.assertFalse(p.wait_exit(QUIET), f"{name} ended the program")
                    self.assertTrue(any(e.ns > sent for e in self.recorder.downs()), "clicking stopped")
                    self.end(p)
                    continue
                self.assertTrue(p.wait_exit(SOON), f"{name} did not end the program")
                self.assertEqual(p.process.returncode, 0, p.log_text())
                # The window's destruction comes after everything the
                # program sent (see the close test): no button event after
                # it went, and the last one a release.
                self.assertTrue(wait_for(lambda: any(e.kind == "destroy" and int(e.detail) == windows[0]
                                                     for e in self.recorder.events("destroy")), SOON),
                                "the recorder did not see the window destroyed")
                events = self.recorder.events("down", "up", "unmap", "destroy")
                gone = [i for i, e in enumerate(events)
                        if e.kind in ("unmap", "destroy") and int(e.detail) == windows[0]]
                self.assertEqual([e for e in events[gone[0]:] if e.kind in ("down", "up")], [],
                                 "button events after the window went")
                clicks = [e for e in events if e.kind in ("down", "up")]
                self.assertEqual(clicks[-1].kind, "up", "the button was left pressed")
                self.assert_presses_paired(clicks)
                # Enter (the point was not fixed) and Ctrl+A (clicking ran)
                # are given back.
                self.recorder.clear()
                self.recorder.focus()
                press_key("Return")
                press_key("ctrl+a")
                self.assertTrue(wait_for(lambda: len(self.recorder.keys()) >= 2, SOON),
                                f"after {name} the recorder got only {self.recorder.keys()}")
                self.assertEqual(self.recorder.keys(), ["Return", "ctrl+a"])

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
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 4, SOON), "double clicking did not start")
        for i in range(5):
            started = time.monotonic()
            p.set_text("EditVer", f"2.{i}")
            self.assertEqual(p.text("EditVer"), f"2.{i}")
            self.assertLess(time.monotonic() - started, 1.0, "the main loop answered late")
        stopped = self.stop_with_ctrl_a()
        self.assert_no_tick_after(stopped, presses_per_tick=2)  # the double click under way ends
        self.assert_presses_paired(self.recorder.clicks())
        self.assertEqual(self.recorder.clicks()[-1].kind, "up", "a press left without its release")
        self.end(p)

    def test_the_next_report_shows_as_soon_as_the_previous_one_is_closed(self):
        p = self.pelorin
        self.fix_point(p, *POINT)
        p.set_text("Edit_X", "bad")
        p.set_text("EditClickTime", "1")
        self.recorder.clear()
        p.press("Button3")
        for i in range(3):
            dialog = p.wait_dialog(SOON)
            self.assertIsNotNone(dialog, f"report {i + 1} did not show")
            self.assertIn("'bad' is not a valid integer value.", dialog.texts)
            self.assertEqual(len(p.dialogs()), 1, "one report at a time")
            closed = time.monotonic()
            dialog.press_ok()
            self.assertTrue(wait_for(lambda: not p.dialogs() or p.dialogs()[0].acc != dialog.acc, SOON))
            self.assertIsNotNone(p.wait_dialog(1.0), f"report {i + 2} was slow to show")
            self.assertLess(time.monotonic() - closed, 1.5)
        self.assertEqual(self.recorder.downs(), [])
        p.kill()

    def test_the_update_link_reaches_the_browser_as_one_argument_and_runs_nothing(self):
        # A stand-in browser, the desktop's handler of https addresses for
        # this copy (mimeapps.list), records what it is asked to open; a
        # command smuggled into the version text would touch the marker,
        # named by its absolute path.
        folder = os.path.join(WORKDIR, "link")
        env = dict(os.environ, PELORIN_SESSION=folder, **self.browser_handled_by(folder, RECORD_BROWSER))
        marker = os.path.join(folder, "injected")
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
                self.assertTrue(wait_for(lambda: os.path.exists(address), SOON), "the browser was not started")
                wait_past(time.monotonic_ns(), QUIET)  # a command smuggled in would run about now
                with open(address + ".argc") as f:
                    self.assertEqual(f.read(), "1\n")
                with open(address, encoding="utf-8", errors="surrogateescape") as f:
                    self.assertEqual(f.read(), base + version)
                self.assertFalse(os.path.exists(marker), "a command in the text ran")
        self.assertTrue(p.running())
        self.end(p)

    def test_an_update_link_no_browser_takes_is_reported(self):
        folder = os.path.join(WORKDIR, "no-browser")
        env = dict(os.environ, **self.browser_handled_by(folder, None))
        self.pelorin.kill()
        p = self.start(env)
        address = p.text("Label6") + "?qq=Pelorin" + p.text("EditVer")
        p.press("Button2")
        report = p.wait_dialog(SOON)
        self.assertIsNotNone(report, f"no report that the page could not open: {p.window_titles()} {p.log_text()}")
        self.assertTrue(any(address in text for text in report.texts), report.texts)
        report.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON))
        self.assertTrue(p.running())
        self.end(p)

    @staticmethod
    def browser_handled_by(folder, program):
        """The environment in which the desktop's handler of web addresses
        is `program` (a .desktop file and mimeapps.list in a data folder of
        its own), or none at all."""
        applications = os.path.join(folder, "data", "applications")
        os.makedirs(applications, exist_ok=True)
        os.makedirs(os.path.join(folder, "config"), exist_ok=True)
        with open(os.path.join(applications, "mimeapps.list"), "w") as f:
            if program:
                f.write("[Default Applications]\n"
                        "x-scheme-handler/https=pelorin-test-browser.desktop\n"
                        "x-scheme-handler/http=pelorin-test-browser.desktop\n")
        desktop_file = os.path.join(applications, "pelorin-test-browser.desktop")
        if program:
            with open(desktop_file, "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\n"
                        f"Exec={program} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n")
        elif os.path.exists(desktop_file):
            os.remove(desktop_file)
        return {"XDG_DATA_HOME": os.path.join(folder, "data"), "XDG_CONFIG_HOME": os.path.join(folder, "config")}


if __name__ == "__main__":
    unittest.main()
