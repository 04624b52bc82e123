"""`pelorin click` on X11 end to end: the real program clicking with no
window into the click recorder (another X client), stopped by its limits,
by `pelorin --stop`, by Ctrl+A (a key grab, taken while it clicks) and by
SIGINT; its progress line on a terminal. Runs in x-session.sh with the
session bus and the click recorder."""

import os
import pty
import re
import subprocess
import sys
import termios
import time
import unittest
from types import SimpleNamespace

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from click_run_cases import QUIET, SOON, ClickRunCases, default_sigint  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from xharness import Recorder, move_pointer, press_key, wait_for, wait_past  # noqa: E402

BINARY = os.environ.get("PELORIN_BIN", "")
# write(2)'s number in /proc/PID/task/TID/syscall on this machine.
WRITE_SYSCALL = {"x86_64": "1", "aarch64": "64"}[os.uname().machine]


def writing_to_stderr(pid):
    """Whether a thread of the process sits in write(2) on its standard error."""
    tasks = f"/proc/{pid}/task"
    try:
        for tid in os.listdir(tasks):
            with open(f"{tasks}/{tid}/syscall") as f:
                fields = f.read().split()
            if fields[:2] == [WRITE_SYSCALL, "0x2"]:
                return True
    except OSError:  # the process or the thread ended meanwhile
        pass
    return False


class ClickRunOnX11(ClickRunCases, unittest.TestCase):
    # Inside the recorder (300x300+20+20).
    CLICK_AT = (100, 150)

    @classmethod
    def setUpClass(cls):
        cls.recorder = Recorder.from_environment()

    def setUp(self):
        self.assertTrue(os.access(BINARY, os.X_OK), f"no program at {BINARY!r}")
        move_pointer(0, 0)
        self.recorder.clear()

    def stop_key(self):
        press_key("ctrl+a")

    def point_at(self, x, y):
        move_pointer(x, y)

    def test_progress_shows_on_a_terminal_unless_quiet(self):
        progress = re.compile(r"\d+ clicks?  \d+\.\d s  \d+\.\d clicks/s")
        summary = re.compile(r"8 clicks in \d+\.\d s \(\d+\.\d clicks/s\)")
        for quiet in (False, True):
            with self.subTest(quiet=quiet):
                terminal, stderr = pty.openpty()
                started = time.monotonic()
                run = subprocess.Popen([BINARY, "click", "--at", "100,150", "--count", "8", "--period", "150",
                                        *(["--quiet"] if quiet else [])], stdout=subprocess.PIPE, stderr=stderr,
                                       preexec_fn=default_sigint)
                os.close(stderr)
                shown = b""
                while True:
                    try:
                        chunk = os.read(terminal, 4096)
                    except OSError:  # the run closed its end
                        break
                    if not chunk:
                        break
                    shown += chunk
                os.close(terminal)
                out, _ = run.communicate(timeout=SOON)
                ran = time.monotonic() - started
                self.assertEqual(run.returncode, 0)
                self.assertEqual(out, b"")
                # The progress line is rewritten in place (each time cleared to
                # its end); the summary ends it.
                lines = [line for line in re.split(r"[\r\n]+", shown.decode().replace("\x1b[K", "")) if line]
                if quiet:
                    self.assertEqual(lines, [])
                    continue
                self.assertTrue(lines, "nothing shown")
                self.assertRegex(lines[-1], summary)
                for line in lines[:-1]:
                    self.assertRegex(line, progress)
                self.assertLessEqual(len(lines) - 1, 10 * ran + 2, "rewritten more than 10 times a second")

    def test_a_run_on_x11_loads_no_gtk_unless_its_errors_need_a_box(self):
        # Read by a pipe, the run's errors go there: the command clicks by
        # itself, GTK never loaded. Sent to the null device, an error would
        # need a box: the GTK program runs it, in the same process.
        for stderr, gtk in ((subprocess.PIPE, False), (subprocess.DEVNULL, True)):
            with self.subTest(gtk=gtk):
                self.recorder.clear()
                run = subprocess.Popen([BINARY, "click", "--at", "100,150", "--period", "1000"],
                                       stdout=subprocess.DEVNULL, stderr=stderr, preexec_fn=default_sigint)
                self.addCleanup(run.kill)
                self.presses(1)
                with open(f"/proc/{run.pid}/maps") as f:
                    libraries = {os.path.basename(line.split()[-1]) for line in f if "/" in line}
                def loaded(library):
                    return any(name.startswith(library) for name in libraries)
                self.assertTrue(loaded("libX11.so"), sorted(libraries))
                self.assertEqual(loaded("libgtk-3.so"), gtk, sorted(libraries))
                stop = subprocess.run([BINARY, "--stop"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      text=True, timeout=SOON)
                self.assertEqual(stop.returncode, 0, stop.stdout)
                run.communicate(timeout=SOON)
                self.assertEqual(run.returncode, 0)

    def test_a_run_nothing_could_stop_does_not_start(self):
        # Ctrl+A held by another run, and no session bus for --stop: without
        # a limit the run refuses to start and says what is missing; with
        # one it clicks, saying only that Ctrl+A is held elsewhere.
        holder = self.click_run("--period", "1000", at=(60, 60))
        self.presses(1)
        no_bus = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
        cases = ((), 1, 0), (("--count", "2", "--period", "100"), 0, 2)
        for options, code, presses in cases:
            with self.subTest(options=options):
                self.recorder.clear()
                run = subprocess.run([BINARY, "click", "--at", "100,150", *options], env=no_bus,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=SOON,
                                     preexec_fn=default_sigint)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertEqual(run.stdout, "")
                if code:
                    self.assertIn("pelorin --stop", run.stderr)
                    self.assertIn("Ctrl+A", run.stderr)
                    self.assertIn("--count", run.stderr)
                else:
                    self.assertIn(TEXTS["kRunStopKeyHeldElsewhere"], run.stderr)
                # The holder clicks elsewhere: the presses at the point are the run's.
                # Whatever it sent has arrived a moment after it ended.
                wait_past(time.monotonic_ns(), QUIET)
                ours = [e for e in self.recorder.downs() if (e.x, e.y) == (100, 150)]
                self.assertEqual(len(ours), presses, ours)
        holder.process.terminate()
        self.finished(holder)

    def test_a_paused_terminal_holds_no_stop(self):
        # Output paused as Ctrl+S pauses it: the run's writes to its terminal
        # block. Every stop still ends the run at once, and nothing is
        # pressed after it; the exit does not wait for the terminal.
        for name, stop in self.stops():
            with self.subTest(stop=name):
                self.recorder.clear()
                terminal, side = pty.openpty()
                self.addCleanup(os.close, terminal)
                self.addCleanup(os.close, side)
                run = subprocess.Popen([BINARY, "click", "--at", "100,150", "--period", "20"],
                                       stdout=subprocess.PIPE, stderr=side, preexec_fn=default_sigint)
                # Ended before the next way: a run left over would hold Ctrl+A.
                self.addCleanup(lambda run=run: run.poll() is None and run.kill())
                self.presses(3)
                termios.tcflow(side, termios.TCOOFF)
                self.addCleanup(termios.tcflow, side, termios.TCOON)
                self.assertTrue(wait_for(lambda: writing_to_stderr(run.pid), SOON),
                                "the run wrote nothing to its paused terminal")
                # Clicking goes on meanwhile.
                self.presses(len(self.recorder.downs()) + 5)
                stopped = stop(SimpleNamespace(process=run))
                try:
                    out, _ = run.communicate(timeout=SOON)
                except subprocess.TimeoutExpired:
                    run.kill()
                    run.communicate()
                    self.fail("the run did not end while its terminal was paused")
                self.assertEqual(run.returncode, 0)
                self.assertEqual(out, b"")
                downs = self.recorder.downs()
                # --stop is answered once the run stopped: nothing after it.
                # A signal or a key is taken a moment after it was sent: at
                # most the press under way, and nothing 100 ms later.
                late = [e.ns for e in downs if e.ns > stopped]
                if name == "--stop":
                    self.assertEqual(late, [], "presses after --stop was answered")
                self.assertLessEqual(len(late), 1, f"{len(late)} presses after the stop")
                self.assertEqual([t for t in late if t > stopped + 100_000_000], [],
                                 "a press 100 ms after the stop")


if __name__ == "__main__":
    unittest.main()
