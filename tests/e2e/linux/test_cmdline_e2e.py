"""The Linux edition's command line end to end: `pelorin --fix`,
`pelorin --stop` and `pelorin --start` reach the copies running on the
session bus as Enter, Ctrl+A and the start button do, and the other options
answer without opening a window. Runs in x-session.sh with the accessibility
bus and the click recorder."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_case import BINARY, WORKDIR, PelorinCase  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from xharness import move_pointer, press_key, wait_for, windows_of  # noqa: E402


# Inside the recorder (300x300+20+20), far from pelorin's centred window.
POINT = (100, 150)
ELSEWHERE = (137, 191)

NONE_RUNNING = TEXTS["kNoCopyRunning"]
NO_BUS = TEXTS["kNoSessionBus"]


class CommandLineE2E(PelorinCase):
    LOG_PREFIX = "cmdline"

    def command(self, *args, env=None):
        """Runs pelorin with the arguments to its end (well within the
        bound); returns the finished process with its output."""
        return subprocess.run([BINARY, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=30, env=env)

    def end(self, p):
        p.press("Button4")
        self.assertTrue(p.wait_exit(10), "the exit button did not end the program")

    # ----------------------------------------------------------------------
    def test_stop_stops_a_copy_that_is_clicking(self):
        p = self.start()
        move_pointer(*POINT)
        self.assertTrue(wait_for(lambda: p.fields_show(*POINT), 5))
        p.set_text("EditClickTime", "50")
        self.recorder.clear()
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, 5), "clicking did not start")

        done = self.command("--stop")
        answered = time.monotonic_ns()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout + done.stderr, "")

        # Presses stop arriving: a quiet spell of ten periods comes, and the
        # last press is the one under way when the copy answered.
        def quiet():
            downs = self.recorder.downs()
            return time.monotonic_ns() - downs[-1].ns > 500_000_000
        self.assertTrue(wait_for(quiet, 10), "presses kept coming after --stop")
        self.assertLess(self.recorder.downs()[-1].ns, answered + 300_000_000, "a press long after --stop")
        self.assertTrue(p.running())
        self.end(p)

    def test_start_starts_a_copy_with_its_fields_and_stop_stops_it(self):
        p = self.start()
        move_pointer(*POINT)
        self.assertTrue(wait_for(lambda: p.fields_show(*POINT), 5))
        self.assertEqual(self.command("--fix").returncode, 0)
        p.set_text("EditClickTime", "50")
        self.recorder.clear()

        done = self.command("--start")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout + done.stderr, "")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, 5), "clicking did not start")
        self.assertEqual({(d.x, d.y) for d in self.recorder.downs()}, {POINT})
        self.assertEqual(p.dialogs(), [], "a notice opened")

        done = self.command("--stop")
        self.assertEqual(done.returncode, 0, done.stderr)

        def quiet():
            return time.monotonic_ns() - self.recorder.downs()[-1].ns > 500_000_000
        self.assertTrue(wait_for(quiet, 10), "presses kept coming after --stop")
        self.end(p)

    def test_fix_fixes_the_point_of_every_copy_also_with_a_notice_open(self):
        first = self.start()
        move_pointer(*POINT)
        self.assertTrue(wait_for(lambda: first.fields_show(*POINT), 5))
        # The second copy cannot take Enter and says so; its notice stays
        # open while the command comes.
        second = self.start()
        self.assertIsNotNone(second.wait_dialog(10), "no notice of Enter held elsewhere")
        self.assertTrue(wait_for(lambda: second.fields_show(*POINT), 5))

        done = self.command("--fix")
        self.assertEqual(done.returncode, 0, done.stderr)

        move_pointer(*ELSEWHERE)
        for name, p in (("first", first), ("second", second)):
            self.assertFalse(wait_for(lambda: p.fields_show(*ELSEWHERE), 2),
                             f"the {name} copy's fields still follow the pointer")
            self.assertTrue(p.fields_show(*POINT), name)
        self.assertEqual(len(second.dialogs()), 1, "the notice is still open")

        # As with Enter, the key is given back to other programs.
        self.recorder.clear()
        self.recorder.focus()
        press_key("Return")
        self.assertTrue(wait_for(lambda: self.recorder.keys(), 5), "Enter was not given back")
        self.assertEqual(self.recorder.keys(), ["Return"])

    def test_commands_with_none_running_say_so_and_exit_1(self):
        for option in ("--fix", "--stop", "--start"):
            with self.subTest(option):
                done = self.command(option)
                self.assertEqual(done.returncode, 1)
                self.assertIn(NONE_RUNNING, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_without_a_session_bus_it_says_so_and_exits_3(self):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
        done = self.command("--stop", env=env)
        self.assertEqual(done.returncode, 3)
        self.assertIn(NO_BUS, done.stderr)

    def test_the_window_outlives_its_session_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True)
        try:
            address = bus.stdout.readline().strip()
            self.assertTrue(address, "the private bus did not start")
            env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
            log = open(os.path.join(WORKDIR, "cmdline-private-bus.log"), "w")
            self.addCleanup(log.close)
            p = subprocess.Popen([BINARY], env=env, stdout=log, stderr=subprocess.STDOUT)
            self.addCleanup(lambda: (p.poll() is None and p.kill(), p.wait()))
            self.assertTrue(wait_for(lambda: windows_of(p.pid, "Pelorin"), 15), "the window did not show")
            done = self.command("--stop", env=env)
            self.assertEqual(done.returncode, 0, "the copy is not on that bus: " + done.stderr)

            bus.terminate()
            bus.wait(10)
            self.assertFalse(wait_for(lambda: p.poll() is not None, 3), "the program ended with its bus")
            self.assertTrue(windows_of(p.pid, "Pelorin"))
            done = self.command("--stop", env=env)
            self.assertEqual(done.returncode, 3)
            self.assertIn(NO_BUS, done.stderr)
        finally:
            if bus.poll() is None:
                bus.kill()
            bus.wait()
            bus.stdout.close()

    def test_help_version_and_bad_arguments_answer_without_a_window(self):
        try_help = "Try 'pelorin --help' for more information.\n"
        cases = (
            (["--help"], 0, "stdout", "Usage: pelorin "),
            (["-h"], 0, "stdout", "Usage: pelorin "),
            (["--version"], 0, "stdout", "pelorin 1."),
            (["--bogus"], 2, "stderr", "pelorin: 未知选项 / unknown option: --bogus\n" + try_help),
            (["--fix", "--stop"], 2, "stderr", "pelorin: 多余的参数 / unexpected argument: --stop\n" + try_help),
            (["file.txt"], 2, "stderr", "pelorin: 多余的参数 / unexpected argument: file.txt\n" + try_help),
        )
        for args, code, stream, text in cases:
            with self.subTest(" ".join(args)):
                process = subprocess.Popen([BINARY, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           text=True)
                windows = []
                while process.poll() is None and not windows:
                    windows = windows_of(process.pid, "Pelorin")
                if windows:
                    process.kill()
                out, err = process.communicate(timeout=30)
                self.assertEqual(windows, [], "a window appeared")
                self.assertEqual(process.returncode, code, err)
                if code == 2:
                    # The error and the hint, never the whole usage.
                    self.assertEqual(err, text)
                else:
                    self.assertIn(text, out)
                self.assertEqual(err if stream == "stdout" else out, "")

    def test_help_and_version_that_cannot_be_written_fail_with_4(self):
        full = open("/dev/full", "w")
        self.addCleanup(full.close)
        for args in (["--help"], ["--version"]):
            for where, stdout in (("full", full), ("closed", None)):
                with self.subTest(" ".join(args) + " to a " + where + " output"):
                    # Closed: the child starts with no descriptor 1 at all.
                    extra = {"stdout": stdout} if stdout else {"preexec_fn": lambda: os.close(1)}
                    done = subprocess.run([BINARY, *args], stderr=subprocess.PIPE, text=True, timeout=30, **extra)
                    self.assertEqual(done.returncode, 4, done.stderr)
                    self.assertIn("pelorin: 无法写出 / write error: ", done.stderr)

if __name__ == "__main__":
    unittest.main()
