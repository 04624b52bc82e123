"""What every end-to-end test of the Linux edition starts from: the click
recorder of the session, a clean log, the pointer in a corner, and the
copies of pelorin it started, killed when it ends."""

import faulthandler
import itertools
import os
import unittest

from pelorin_driver import Pelorin, quiet_pyatspi
from xharness import Recorder, move_pointer

BINARY = os.environ.get("PELORIN_BIN", "")
WORKDIR = os.environ.get("PELORIN_X_WORKDIR", "/tmp")

# Every wait is for an event, bounded generously: the machine may be busy.
SOON = 15


class PelorinCase(unittest.TestCase):
    recorder = None
    _runs = itertools.count(1)
    # Names each copy's log: LOG_PREFIX-NN-test.log in the work folder.
    LOG_PREFIX = "pelorin"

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

    def tearDown(self):
        for p in self.started:
            p.kill()
        faulthandler.cancel_dump_traceback_later()

    def start(self, env=None, preexec_fn=None):
        log = os.path.join(WORKDIR, f"{self.LOG_PREFIX}-{next(self._runs):02d}-{self._testMethodName}.log")
        p = Pelorin(BINARY, log, env, preexec_fn)
        self.started.append(p)
        return p

    def end(self, p):
        """Ends pelorin with its exit button."""
        p.press("Button4")
        self.assertTrue(p.wait_exit(SOON), "the exit button did not end the program")
        self.assertEqual(p.process.returncode, 0, p.log_text())
