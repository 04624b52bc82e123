"""`pelorin click` end to end, the cases every desktop checks the same way:
the real program run from outside, clicking into the desktop's click
recorder, whose log tells each press and release (with its button), where
and when. A suite mixes ClickRunCases into its unittest.TestCase and gives:

    recorder     the xharness.Recorder the clicks land in, cleared before each test
    CLICK_AT     a point inside the recorder, away from anything else
    stop_key()   Ctrl+A pressed as the desktop's keyboard presses it, or
                 None as the attribute where the desktop gives no
                 system-wide keys
    point_at(x, y)
                 puts the pointer there where the desktop lets programs
                 read it (the run's default point), or None as the
                 attribute where it does not (--at is then required)
    click_started(run)
                 what the test does once a run is started (a desktop that
                 asks for consent answers it here); nothing by default

The run clicks on its own, with no window: every wait is for its events
(presses in the log, the process ending), bounded generously; times are
checked loosely on both sides, as the machine may be busy."""

import os
import signal
import subprocess
import time

from xharness import gaps_ms, median, wait_for, wait_past

# Every wait is for an event, bounded generously.
SOON = 15
# A check that nothing happens looks this long after the event it follows.
QUIET = 1.0
# Late wakes of a busy machine, on top of what the options allow.
SLACK_MS = 75

TRY_HELP = "Try 'pelorin --help' for more information."


def default_sigint():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class ClickRun:
    """One `pelorin click` process, its output collected when it ends."""

    def __init__(self, args):
        self.args = args
        # As from a terminal: the test may run where a shell had SIGINT
        # ignored (a background job), which the program would keep.
        self.process = subprocess.Popen([os.environ.get("PELORIN_BIN", ""), "click", *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint)
        self.started_ns = time.monotonic_ns()
        self.ended_ns = None
        self.out = self.err = ""

    def wait(self, timeout=SOON):
        """Waits for the end; False when it did not come in time."""
        try:
            self.out, self.err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            return False
        self.ended_ns = time.monotonic_ns()
        return True

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()


class ClickRunCases:
    CLICK_AT = (100, 150)
    stop_key = None
    point_at = None

    def click_started(self, run):
        """Nothing to answer on this desktop."""

    # -- helpers -----------------------------------------------------------
    def click_run(self, *args, at=None):
        """Starts `pelorin click --at CLICK_AT ARGS` (at=False: no --at)."""
        if at is None:
            at = self.CLICK_AT
        point = ["--at", f"{at[0]},{at[1]}"] if at else []
        run = ClickRun([*point, *map(str, args)])
        self.addCleanup(run.kill)
        self.click_started(run)
        return run

    def finished(self, run, code=0, timeout=SOON):
        """The run ended by itself with `code`; standard output stays empty,
        and with no terminal to show progress on, so does standard error
        unless the run failed."""
        if not run.wait(timeout):
            run.kill()  # it would hold Ctrl+A from the next run
            self.fail(f"`pelorin click {' '.join(run.args)}` did not end")
        self.assertEqual(run.process.returncode, code, run.err)
        self.assertEqual(run.out, "")
        if code == 0:
            self.assertEqual(run.err, "")
        return run

    def presses(self, count):
        """Waits until `count` presses arrived."""
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= count, SOON),
                        f"{len(self.recorder.downs())} presses arrived, not {count}")

    def settled_clicks(self, run):
        """Every event of the run, once it ended and whatever it sent had
        time to arrive."""
        wait_past(run.ended_ns, QUIET)
        return self.recorder.clicks()

    def assert_clicks(self, clicks, count, button="1"):
        """Exactly `count` presses, each at the point with `button`, each
        released before the next: no button is left down."""
        self.assertEqual(len([e for e in clicks if e.kind == "down"]), count, clicks)
        self.assertEqual({(e.x, e.y, e.detail) for e in clicks}, {(*self.CLICK_AT, button)},
                         "clicks away from the point or with another button")
        self.assertEqual([e.kind for e in clicks], ["down", "up"] * count, "a press without its release")

    # -- the cases ---------------------------------------------------------
    def test_click_count_is_exact_with_each_button(self):
        cases = (
            # options, presses, button as the recorder numbers it
            ((), 3, "1"),
            (("--button", "left"), 3, "1"),
            (("--button", "right"), 3, "3"),
            (("--button=middle",), 3, "2"),
            (("--double",), 6, "1"),  # three double clicks
            (("--button", "right", "--hold", "30"), 3, "3"),
        )
        for options, presses, button in cases:
            with self.subTest(options=options):
                self.recorder.clear()
                run = self.finished(self.click_run("--count", "3", "--period", "250", *options))
                self.assert_clicks(self.settled_clicks(run), presses, button)

    def test_the_period_jitter_and_hold_keep_their_schedule(self):
        cases = (
            # period, jitter, hold, clicks, how far the mean may stray (ms)
            (100, 0, 0, 16, 15),
            # Sixty draws: their mean strays from the period by 4.5 ms at one
            # standard deviation. The shortest draw (90 ms) stays above the
            # slack, so the lower bound sees a period drawn too short.
            (150, 60, 0, 61, 25),
            (150, 0, 60, 11, 15),
        )
        for period, jitter, hold, count, near in cases:
            with self.subTest(period=period, jitter=jitter, hold=hold):
                self.recorder.clear()
                run = self.finished(self.click_run("--period", period, "--jitter", jitter, "--hold", hold, "--count",
                                                   count), timeout=SOON + count * period / 1000)
                clicks = self.settled_clicks(run)
                self.assert_clicks(clicks, count)
                downs = [e for e in clicks if e.kind == "down"]
                gaps = gaps_ms(downs)
                low, high = period - jitter - SLACK_MS, period + jitter + SLACK_MS
                self.assertGreater(low, 0, "a lower bound that no interval can break")
                # A press the machine delayed (a busy core) makes one gap long
                # and the next short: one such press is forgiven, a rule that
                # draws outside the bounds shows in many gaps.
                outside = [g for g in gaps if not low <= g <= high]
                self.assertLessEqual(len(outside), 2, f"intervals outside [{low}, {high}] ms: {gaps}")
                # Each deadline follows the previous deadline, never the end
                # of a click: the periods drawn average out to the period.
                mean = (downs[-1].ns - downs[0].ns) / 1e6 / (count - 1)
                self.assertAlmostEqual(mean, period, delta=near, msg=f"mean {mean} ms: {gaps}")
                if jitter:
                    # Uniform over [P-J, P+J]: sixty draws all within P±J/2
                    # would be a one-in-10^18 chance.
                    self.assertTrue(any(abs(g - period) > jitter / 2 for g in gaps), f"no jitter: {gaps}")
                else:
                    self.assertAlmostEqual(median(gaps), period, delta=period * 0.2, msg=gaps)
                if hold:
                    # Each press held about as long as asked (the recorder may
                    # read a press late, which shortens one now and then), and
                    # the typical one at least that long.
                    held = [(up.ns - down.ns) / 1e6 for down, up in zip(clicks[0::2], clicks[1::2])]
                    short = [h for h in held if not hold * 0.75 <= h <= min(hold + SLACK_MS, period)]
                    self.assertLessEqual(len(short), 1, f"presses not held {hold} ms: {held}")
                    self.assertGreaterEqual(median(held), hold - 2, f"presses held shorter than {hold} ms: {held}")

    def test_for_ends_at_its_duration(self):
        # Clicks at 0, 400, ... 1600 ms: none at or after 2 s.
        run = self.click_run("--period", "400", "--for", "2s")
        self.presses(1)
        self.finished(run)
        clicks = self.settled_clicks(run)
        self.assert_clicks(clicks, 5)
        # The run started four periods before its last press (its first may
        # land later: a desktop may let a jump of the pointer settle first).
        start = [e for e in clicks if e.kind == "down"][-1].ns - 4 * 400 * 1_000_000
        ran = (run.ended_ns - start) / 1e6
        self.assertGreaterEqual(ran, 2000 - SLACK_MS, "ended before its time")
        self.assertLess(ran, 2000 + 400 + 300, "did not end within a period of its time")

    def stops(self):
        """The ways to stop a run on this desktop: a name, and a function that
        stops it and returns when the stop was answered (monotonic ns)."""
        def command(run):
            done = subprocess.run([os.environ.get("PELORIN_BIN", ""), "--stop"], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, timeout=SOON)
            self.assertEqual(done.returncode, 0, "--stop found nothing to answer it: " + done.stdout)
            return time.monotonic_ns()

        def sending(number):
            def send(run):
                run.process.send_signal(number)
                return time.monotonic_ns()
            return send

        def key(run):
            self.stop_key()
            return time.monotonic_ns()

        ways = [("--stop", command), ("SIGINT", sending(signal.SIGINT)), ("SIGTERM", sending(signal.SIGTERM))]
        if self.stop_key is not None:
            ways.append(("Ctrl+A", key))
        return ways

    def test_each_stop_ends_the_run_with_no_button_left_down(self):
        for name, stop in self.stops():
            with self.subTest(stop=name):
                self.recorder.clear()
                # Held 40 ms of every 60: a stop most likely comes while the
                # button is down, and must let it go.
                run = self.click_run("--period", "60", "--hold", "40")
                self.presses(3)
                stopped = stop(run)
                self.finished(run)
                clicks = self.settled_clicks(run)
                # The press under way when the stop was answered may land;
                # none after it, and nothing once the run ended.
                late = [e for e in clicks if e.kind == "down" and e.ns > stopped]
                self.assertLessEqual(len(late), 1, f"{len(late)} presses after the stop was answered")
                self.assertEqual([e for e in clicks if e.kind == "down" and e.ns > run.ended_ns], [],
                                 "a press after the run ended")
                self.assert_clicks(clicks, len([e for e in clicks if e.kind == "down"]))

    def test_bad_values_are_refused_and_click_nothing(self):
        cases = (
            ("--count", "0"),
            ("--period", "100", "--jitter", "100"),
            ("--period", "100", "--hold", "100"),
            # Schedules whose shortest period cannot hold a whole click.
            ("--period", "100", "--jitter", "90", "--hold", "50"),
            ("--double", "--hold", "100", "--period", "150"),
            ("--button", "fourth"),
            ("--for", "5x"),
        )
        for options in cases:
            with self.subTest(options=options):
                self.recorder.clear()
                run = self.finished(self.click_run(*options), code=2)
                self.assertTrue(run.err.startswith("pelorin: "), run.err)
                self.assertTrue(run.err.endswith(TRY_HELP + "\n"), run.err)
                self.assertEqual(self.settled_clicks(run), [])

    def test_the_point_is_the_pointers_or_at_is_required(self):
        if self.point_at is not None:
            self.point_at(*self.CLICK_AT)
            run = self.finished(self.click_run("--count", "2", "--period", "100", at=False))
            self.assert_clicks(self.settled_clicks(run), 2)
        else:
            run = self.finished(self.click_run("--count", "2", "--period", "100", at=False), code=2)
            self.assertIn("--at", run.err.splitlines()[0])
            self.assertEqual(self.settled_clicks(run), [])
