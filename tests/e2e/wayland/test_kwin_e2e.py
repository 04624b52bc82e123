"""The Linux edition end to end on KDE Plasma (headless KWin 5.27, or 6 in the
lab; run by scripts/kwin-session.sh): a native Wayland client that clicks
through the RemoteDesktop portal and takes Enter and Ctrl+A through the
GlobalShortcuts portal. Its window is driven through AT-SPI; the clicks land
in a full-screen Wayland click recorder (surface = screen coordinates); keys
are typed and the pointer moved through KWin's fake input, which KWin treats
as a device (its global shortcuts first, then the focused window).
`pelorin click` clicks there with no window, Ctrl+A stopping it as it
stops the window's clicks (the cases every desktop shares,
click_run_cases.py).

Where KWin cannot cast its screen (KWin 6 compositing without OpenGL, as
on a machine with no GPU), the portal cannot put the pointer on a point: the
suite then checks that the program says so and clicks nothing, and checks
the pointer, --fix, --stop and the keys as everywhere else.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "linux"))
from click_run_cases import ClickRunCases  # noqa: E402
from kwin_harness import (  # noqa: E402
    PLASMA, RECORDER_APP_ID, SCREEN, WORKDIR, FakeInput, activate, gdbus, launch_recorder, place, screen_cast_possible,
    script_loaded, shortcut_components)
from portal_case import QUIET, RECORDER, SOON, ClickingCases, PortalCase  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from xharness import MODIFIER_KEYS, wait_for, wait_past  # noqa: E402

# The program's window is put in the lower right quarter, out of the way
# of the points clicked.
WINDOW_AT = (560, 380)


class KwinCase(PortalCase):
    """A fresh pelorin per test, no notice at start, its window out of the
    way; the recorder and the keyboard for the class."""
    keyboard = None
    WORKDIR = WORKDIR

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.recorder = launch_recorder(RECORDER, os.path.join(WORKDIR, "recorder.log"))
        cls.keyboard = FakeInput()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.keyboard.close()

    def start(self):
        p = self.launch()
        # KDE gives the keys (no notice asks to bind the commands) and shows
        # the pointer through a KWin script (no notice says it cannot).
        self.assertTrue(wait_for(lambda: p.text("Edit_X").lstrip("-").isdigit(), SOON), "the fields show no point")
        self.assertEqual(p.dialogs(), [], "a notice at start")
        place("org.karvesta.Pelorin", *WINDOW_AT)
        return p

    def type_key(self, key):
        """key typed with the keyboard focus in the recorder; the key's
        event in the recorder's log, or None when it did not get there."""
        activate(RECORDER_APP_ID)

        def keys():
            return [e for e in self.recorder.events("key") if e.detail not in MODIFIER_KEYS]

        before = len(keys())
        self.keyboard.press(key)
        arrived = wait_for(lambda: keys()[before:], QUIET)
        return arrived[0] if arrived else None

    def key_held(self, shortcut):
        """Whether the program holds its shortcut (KWin takes the key for it)."""
        component = shortcut_components().get(f"pelorin_{shortcut}")
        return bool(component and component[0])


class PelorinOnKwin(KwinCase):
    """What works whether or not the desktop lets the program click: the
    fields follow the pointer, --fix and Enter fix the point."""

    def test_the_fields_follow_the_pointer_until_the_point_is_fixed_by_command_or_by_enter(self):
        # The pointer moved as a mouse moves it (KWin's fake input, as
        # KWin's own input): over the desktop, its far edges, and pelorin's
        # own window.
        pointer = self.keyboard
        for way in ("--fix", "Return"):
            with self.subTest(fixed_by=way):
                p = self.pelorin if way == "--fix" else self.start()
                box = p.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                inside = (WINDOW_AT[0] + box.width // 2, WINDOW_AT[1] + box.height // 3)
                points = ((100, 150), (0, 400), (700, 0), (SCREEN[0] - 1, SCREEN[1] - 1), inside, (517, 283))
                for x, y in points:
                    pointer.move_to(x, y)
                    self.assertTrue(wait_for(lambda: p.fields_show(x, y), SOON),
                                    f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")
                # The program reads the pointer through a KWin script of its
                # own while the fields follow it, and only then.
                script = f"pelorin-pointer-{p.process.pid}"
                self.assertTrue(script_loaded(script), "no KWin script reads the pointer")
                if way == "--fix":
                    self.fix_point()
                else:
                    self.keyboard.press("Return")
                self.assertTrue(wait_for(lambda: not script_loaded(script), SOON), "the pointer is still read")
                fixed = time.monotonic_ns()
                pointer.move_to(300, 200)
                wait_past(fixed, QUIET)
                self.assertTrue(p.fields_show(*points[-1]), "the fields still follow the pointer")
                self.end(p)

    def test_a_script_unloaded_from_outside_is_said_once_and_the_fields_follow_again(self):
        p = self.pelorin
        pointer = self.keyboard
        script = f"pelorin-pointer-{p.process.pid}"
        self.assertTrue(wait_for(lambda: script_loaded(script), SOON), "no KWin script reads the pointer")
        gdbus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", script)
        dialog = p.wait_dialog(SOON)
        self.assertIsNotNone(dialog, "nothing said of the pointer out of sight")
        self.assertIn(TEXTS["kPointerSetUpAgain"], dialog.texts)
        dialog.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON))
        self.assertTrue(wait_for(lambda: script_loaded(script), SOON), "the script was not loaded again")
        pointer.move_to(321, 123)
        self.assertTrue(wait_for(lambda: p.fields_show(321, 123), SOON),
                        f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not 321,123")
        back = time.monotonic_ns()
        wait_past(back, QUIET)
        self.assertEqual(p.dialogs(), [], "said more than once")
        self.end(p)

    def test_enter_is_the_programs_until_the_point_is_fixed_by_it_or_by_command(self):
        # Enter is the program's until it fixed the point; then it reaches
        # the window with the focus again. Ctrl+A is not the program's
        # while it does not click.
        for way in ("Return", "--fix"):
            with self.subTest(fixed_by=way):
                p = self.pelorin if way == "Return" else self.start()
                self.assertTrue(wait_for(lambda: self.key_held("fix"), SOON), "Enter is not the program's at start")
                self.assertFalse(self.key_held("stop"), "Ctrl+A is the program's before clicking")
                if way == "Return":
                    self.assertIsNone(self.type_key("Return"), "Enter reached the recorder before the point was fixed")
                else:
                    self.fix_point()
                self.assertTrue(wait_for(lambda: not self.key_held("fix"), SOON), "Enter was not given back")
                self.assertIsNotNone(self.type_key("Return"), "Enter did not come back after the point was fixed")
                self.assertIsNotNone(self.type_key("ctrl+a"), "Ctrl+A was held before clicking")
                self.end(p)


class ClicksOnKwin(KwinCase, ClickingCases):
    """Where KWin casts its screen: the clicks, and Ctrl+A while clicking."""
    CLICK_POINTS = ((100, 150), (517, 300), (0, 0), (SCREEN[0] - 1, SCREEN[1] - 1))

    def test_stop_command_stops_the_clicks_and_gives_ctrl_a_back(self):
        p = self.pelorin
        self.assertFalse(self.key_held("stop"), "Ctrl+A is the program's before clicking")
        self.start_clicking(p, 400, 250, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        # The desktop answers the key's request on its own time.
        self.assertTrue(wait_for(lambda: self.key_held("stop"), SOON), "Ctrl+A is not the program's while clicking")
        stopped = self.command("--stop")
        known = time.monotonic_ns()
        self.assertEqual(stopped.returncode, 0, stopped.stdout)
        self.assert_nothing_after(known)
        self.assertTrue(wait_for(lambda: not self.key_held("stop"), SOON), "Ctrl+A was not given back")
        self.assertTrue(p.running())
        self.end(p)

    def test_ctrl_a_stops_the_clicks_through_the_desktops_shortcuts(self):
        p = self.pelorin
        # Ctrl+A is the program's only while clicking, each start again.
        self.assertIsNotNone(self.type_key("ctrl+a"), "Ctrl+A was held before clicking")
        for run in range(2):
            with self.subTest(run=run):
                self.start_clicking(p, 250, 350, 100)
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
                self.assertTrue(wait_for(lambda: self.key_held("stop"), SOON), "Ctrl+A is not the program's")
                self.assertIsNone(self.type_key("ctrl+a"), "Ctrl+A reached the recorder while clicking")
                known = time.monotonic_ns()
                self.assert_nothing_after(known)
                self.assert_all_at(self.recorder.clicks(), 250, 350)
                self.assertIsNotNone(self.type_key("ctrl+a"), "Ctrl+A did not come back after the stop")
        self.end(p)

    def test_the_portal_going_away_stops_the_clicks_with_the_report_and_the_next_start_asks_again(self):
        p = self.pelorin
        self.start_clicking(p, 200, 600, 50)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        portal = int(os.environ["PELORIN_PORTAL_PID"])
        os.kill(portal, signal.SIGKILL)
        gone = time.monotonic_ns()
        dialog = p.wait_dialog(SOON)
        self.assertIsNotNone(dialog, "no report after the portal went away")
        self.assertIn(TEXTS["kInputSessionEnded"], dialog.texts)
        self.assert_nothing_after(gone)
        dialog.press_ok()
        self.assertTrue(wait_for(lambda: not p.dialogs(), SOON))
        # The portal comes back (as the bus would start it again); the next
        # start asks it for a new session and clicks.
        # (kwin-session.sh ends it with the session.)
        KwinCase.portal = subprocess.Popen(["/usr/libexec/xdg-desktop-portal"], stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: subprocess.run(
            ["gdbus", "introspect", "--session", "-d", "org.freedesktop.portal.Desktop", "-o",
             "/org/freedesktop/portal/desktop"], capture_output=True).returncode == 0, SOON))
        self.recorder.clear()
        p.press("Button3")
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "no clicks after a new start")
        self.assert_all_at(self.recorder.clicks(), 200, 600)
        self.end(p)


class ClickRunOnKwin(ClickRunCases, KwinCase):
    """`pelorin click` with no window: the pointer is not read (--at is
    required); Ctrl+A is the run's through the desktop's shortcuts."""
    CLICK_AT = (300, 200)

    def setUp(self):
        self.assertTrue(os.access(os.environ.get("PELORIN_BIN", ""), os.X_OK), "no program to test")
        self.started = []
        self.recorder.clear()

    def stop_key(self):
        # The desktop answers the key's request on its own time.
        self.assertTrue(wait_for(lambda: self.key_held("stop"), SOON), "Ctrl+A is not the run's while it clicks")
        self.keyboard.press("ctrl+a")


def says_no_screen_cast(text):
    """Whether text is the program's word that it could not click, this
    desktop giving it no screen cast to put the pointer on a point."""
    return TEXTS["kNoScreenSharingEn"] in text and TEXTS["kNoScreenSharingZh"] in text


class NoScreenCastOnKwin(KwinCase):
    """Where KWin cannot cast its screen, the portal cannot put the pointer
    on a point: each start says that nothing could be clicked, nothing is,
    and Ctrl+A is given back."""

    def test_each_start_says_nothing_could_be_clicked_and_clicks_nothing(self):
        p = self.pelorin
        self.assertIsNotNone(self.type_key("ctrl+a"), "Ctrl+A was held before clicking")
        # kglobalaccel keeps a component once made: where none was made yet
        # in this session (this test runs before the click run's), the
        # start's request for Ctrl+A is seen by the component it makes.
        asked_before = "pelorin_stop" in shortcut_components()
        for run in range(2):
            with self.subTest(run=run):
                self.start_clicking(p, 100, 150, 50)
                dialog = p.wait_dialog(SOON)
                self.assertIsNotNone(dialog, "nothing said")
                self.assertTrue(any(says_no_screen_cast(t) for t in dialog.texts), dialog.texts)
                dialog.press_ok()
                self.assertTrue(wait_for(lambda: not p.dialogs(), SOON), "the report did not close")
                wait_past(time.monotonic_ns(), QUIET)
                self.assertEqual(self.recorder.clicks(), [], "a click landed")
                if not asked_before:
                    self.assertIn("pelorin_stop", shortcut_components(), "the start did not ask for Ctrl+A")
                self.assertTrue(wait_for(lambda: not self.key_held("stop"), SOON), "Ctrl+A was not given back")
                self.assertIsNotNone(self.type_key("ctrl+a"), "Ctrl+A did not come back after the start")
        self.assertTrue(p.running())
        self.end(p)

    def test_the_click_run_says_it_and_clicks_nothing(self):
        run = subprocess.run([os.environ["PELORIN_BIN"], "click", "--at", "300,200", "--count", "3", "--period", "100"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=SOON * 2)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertTrue(says_no_screen_cast(run.stderr), run.stderr)
        wait_past(time.monotonic_ns(), QUIET)
        self.assertEqual(self.recorder.clicks(), [], "a click landed")

    def setUp(self):
        if self._testMethodName == "test_the_click_run_says_it_and_clicks_nothing":
            # No window: only the recorder is made ready.
            self.started = []
            self.recorder.clear()
            return
        super().setUp()


class PelorinOnTwoKwinMonitors(KwinCase):
    """KWin with two monitors side by side (kwin-session.sh --outputs 2).
    Where KWin casts its screen on Plasma 5.27, its streams say nothing of
    where their monitors are, and its portal moves the pointer on one
    monitor whichever stream is named: the program cannot tell where a
    click would land, so it clicks nowhere and says the desktop did not let
    it. Where KWin cannot cast its screen, the program says that it could not
    click, and clicks nowhere either."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.second = launch_recorder(RECORDER, os.path.join(WORKDIR, "recorder-2.log"), output=1,
                                     app_id=RECORDER_APP_ID + "-2")

    @classmethod
    def tearDownClass(cls):
        cls.second.stop()
        super().tearDownClass()

    def test_no_click_lands_anywhere_and_the_desktop_is_said_not_to_allow_it(self):
        p = self.pelorin
        cast = screen_cast_possible()
        if cast and PLASMA >= 6:
            # KWin 6's streams tell where their monitors are: clicks would
            # land, which nothing here has seen (no GPU to cast with).
            self.skipTest("KWin 6 casting two monitors: its clicks are not checked here")
        for x, y in ((100, 150), (SCREEN[0] + 100, 150)):
            with self.subTest(point=(x, y)):
                self.second.clear()
                self.start_clicking(p, x, y, 50)
                dialog = p.wait_dialog(SOON)
                self.assertIsNotNone(dialog, "no notice")
                if cast:
                    self.assertIn(TEXTS["kClicksNotAllowed"], dialog.texts)
                else:
                    self.assertTrue(any(says_no_screen_cast(t) for t in dialog.texts), dialog.texts)
                dialog.press_ok()
                self.assertTrue(wait_for(lambda: not p.dialogs(), SOON))
                wait_past(time.monotonic_ns(), QUIET)
                self.assertEqual(self.recorder.clicks() + self.second.clicks(), [], "a click landed")
        self.end(p)


def load_tests(loader, tests, pattern):
    """The classes of this session: PELORIN_KWIN_OUTPUTS tells how many
    monitors it has, KWin whether it can cast its screen (clicks) or not
    (what the program says instead)."""
    cast = screen_cast_possible()
    if os.environ.get("PELORIN_KWIN_OUTPUTS") == "2":
        return loader.loadTestsFromTestCase(PelorinOnTwoKwinMonitors)
    suite = loader.loadTestsFromTestCase(PelorinOnKwin)
    if cast:
        suite.addTests(loader.loadTestsFromTestCase(ClicksOnKwin))
        suite.addTests(loader.loadTestsFromTestCase(ClickRunOnKwin))
    else:
        suite.addTests(loader.loadTestsFromTestCase(NoScreenCastOnKwin))
    return suite


if __name__ == "__main__":
    unittest.main()
