"""The click recorder alone, on a private display (run-recorder-selftest.sh):
what xdotool clicks and types must land in its log with the right kind,
root position, button, key name and time, and nothing from outside it."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import Recorder, move_pointer, press_key, wait_for, xdotool  # noqa: E402

BINARY = os.environ.get("PELORIN_RECORDER_BIN", "")
SOON = 15  # seconds: the bound of every wait for an event

# A recorder logs in the X server's order: once a marker made last has
# arrived, anything made before it that reached the recorder is in the log.


class RecorderTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(BINARY, os.X_OK), f"no recorder at {BINARY!r}")
        self.dir = tempfile.TemporaryDirectory(dir=os.environ.get("PELORIN_X_WORKDIR"))
        self.recorders = []

    def tearDown(self):
        for r in self.recorders:
            r.stop()
        self.dir.cleanup()

    def launch(self, name, geometry, *options):
        r = Recorder.launch(BINARY, geometry, os.path.join(self.dir.name, name + ".log"), *options)
        self.recorders.append(r)
        return r

    def click_at(self, x, y, button=1):
        move_pointer(x, y)
        xdotool("click", button)

    def test_clicks_inside_are_logged_at_their_root_point_and_clicks_outside_are_not(self):
        r = self.launch("a", "200x100+50+60")
        before = time.monotonic_ns()
        self.click_at(50, 60)  # top left pixel
        self.click_at(249, 159)  # bottom right pixel
        self.click_at(120, 90, 3)
        for x, y in ((49, 60), (50, 59), (250, 159), (249, 160), (600, 600)):
            self.click_at(x, y)
        self.click_at(150, 110, 2)  # the marker
        self.assertTrue(wait_for(lambda: len(r.clicks()) >= 8, SOON))
        after = time.monotonic_ns()
        got = [(e.kind, e.x, e.y, e.detail) for e in r.clicks()]
        self.assertEqual(got, [("down", 50, 60, "1"), ("up", 50, 60, "1"),
                               ("down", 249, 159, "1"), ("up", 249, 159, "1"),
                               ("down", 120, 90, "3"), ("up", 120, 90, "3"),
                               ("down", 150, 110, "2"), ("up", 150, 110, "2")])
        stamps = [e.ns for e in r.clicks()]
        self.assertEqual(stamps, sorted(stamps))
        self.assertTrue(before <= stamps[0] and stamps[-1] <= after,
                        "the times are not CLOCK_MONOTONIC of the moment read")

    def test_keys_reach_it_while_it_has_the_focus(self):
        r = self.launch("a", "200x100+50+60", "--focus")
        move_pointer(600, 600)  # the focus, not the pointer, decides
        press_key("Return")
        press_key("ctrl+a")
        press_key("x")
        self.assertTrue(wait_for(lambda: len(r.keys()) >= 3, SOON))
        self.assertEqual(r.keys(), ["Return", "ctrl+a", "x"])
        self.assertEqual(r.clicks(), [])

    def test_sigusr1_takes_the_focus_from_another_client(self):
        a = self.launch("a", "200x100+50+60", "--focus")
        b = self.launch("b", "200x100+300+60")
        b.focus()
        press_key("Return")
        self.assertTrue(wait_for(lambda: b.keys() == ["Return"], SOON), b.keys())
        a.focus()
        press_key("ctrl+a")
        self.assertTrue(wait_for(lambda: a.keys() == ["ctrl+a"], SOON), a.keys())
        b.focus()
        press_key("x")  # the marker
        self.assertTrue(wait_for(lambda: len(b.keys()) >= 2, SOON), b.keys())
        self.assertEqual(b.keys(), ["Return", "x"])
        self.assertEqual(a.keys(), ["ctrl+a"])

    def test_an_override_redirect_window_on_top_gets_the_clicks(self):
        below = self.launch("below", "200x100+50+60")
        above = self.launch("above", "100x50+100+80", "--override-redirect")
        self.click_at(120, 100)
        self.click_at(60, 70)
        self.click_at(150, 90, 2)  # a marker for each
        self.click_at(60, 150, 2)
        self.assertTrue(wait_for(lambda: len(above.clicks()) >= 4 and len(below.clicks()) >= 4, SOON))
        self.assertEqual([(e.kind, e.x, e.y) for e in above.clicks()],
                         [("down", 120, 100), ("up", 120, 100), ("down", 150, 90), ("up", 150, 90)])
        self.assertEqual([(e.kind, e.x, e.y) for e in below.clicks()],
                         [("down", 60, 70), ("up", 60, 70), ("down", 60, 150), ("up", 60, 150)])

    def start_alone(self, name, geometry, *options):
        """A recorder that is to leave by itself: its process and its log."""
        log = os.path.join(self.dir.name, name + ".log")
        process = subprocess.Popen([BINARY, "--geometry", geometry, "--log", log, *options])
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        self.assertTrue(wait_for(lambda: os.path.exists(log) and open(log).read().startswith("ready "), 10))
        return process, Recorder(process.pid, log)

    def test_with_presses_and_a_name_it_leaves_after_that_many_left_presses(self):
        p, r = self.start_alone("n", "200x100+50+60", "--presses", "3", "--name", "bench-recorder",
                                "--override-redirect")
        self.assertTrue(xdotool("search", "--name", "^bench-recorder$").split())
        self.click_at(60, 70, 3)  # only the left button counts
        for _ in range(3):
            self.click_at(60, 70)
        self.assertEqual(p.wait(10), 0)
        self.assertEqual([e.detail for e in r.downs()], ["3", "1", "1", "1"])

    def test_with_idle_it_leaves_once_no_left_press_came_for_that_long(self):
        p, r = self.start_alone("i", "200x100+50+60", "--idle", "1.5")
        self.click_at(60, 70, 3)  # not a left press: the wait goes on from "ready"
        self.assertTrue(wait_for(lambda: r.downs(), 5))
        self.click_at(60, 70)
        self.assertEqual(p.wait(10), 0)
        left = time.monotonic_ns()
        self.assertEqual([e.detail for e in r.downs()], ["3", "1"])
        self.assertGreaterEqual(left - r.downs()[-1].ns, 1.5e9, "left before its idle time after the last press")
        # With no press at all, it leaves too.
        p, r = self.start_alone("none", "200x100+50+60", "--idle", "0.5")
        self.assertEqual(p.wait(10), 0)
        self.assertEqual(r.downs(), [])

    def test_bad_counts_are_refused(self):
        for option, value in (("--presses", "0"), ("--presses", "x"), ("--idle", "0"), ("--idle", "1s")):
            with self.subTest(option=option, value=value):
                p = subprocess.run([BINARY, "--geometry", "10x10+0+0", "--log", os.devnull, option, value],
                                   stderr=subprocess.PIPE, timeout=10)
                self.assertEqual(p.returncode, 2)

    def test_a_bad_geometry_is_refused(self):
        for geometry in ("300x300", "0x10+1+1", "abc"):
            with self.subTest(geometry=geometry):
                p = subprocess.run([BINARY, "--geometry", geometry, "--log", os.devnull],
                                   stderr=subprocess.PIPE, timeout=10)
                self.assertEqual(p.returncode, 2)


if __name__ == "__main__":
    unittest.main()
