"""The Linux edition end to end on GNOME, run by scripts/mutter-session.sh:
GNOME Shell 48 (Debian 13, the lab) or bare mutter 43 (Debian 12), the
desktop and its version given by the session (PELORIN_GNOME_DESKTOP,
PELORIN_GNOME_VERSION). A native Wayland client that reads the pointer
from the cursor of a ScreenCast portal stream (consent asked once at window
show) and clicks through the RemoteDesktop portal (consent asked at the
first start of clicking, the session kept; GNOME 48 keeps the grant for
the next launch when the user ticks "Remember this selection").

Keys: GNOME 48 gives programs Enter and Ctrl+A through the GlobalShortcuts
portal, the shell holding them and Settings' provider asking the user to
add them (a process of the test answers that dialog as a user who adds
them, each time it comes; which keys the shell holds is read from the
bus, gnome_harness.py). GNOME 43 gives programs no global keys: the
start-up notice asks the user to bind `pelorin --fix` and `pelorin --stop`,
which the test runs.

The session starts with no portal running, as after a login: the first
program's first request starts it. The portal's consent dialogs are
answered through AT-SPI as a user would (gnome_consent.py); the pointer is
moved and keys are typed by a RemoteDesktop session of the test's own; the
clicks land in the full-screen Wayland click recorder (surface = screen
coordinates).

The session centres new windows (mutter's center-new-windows): pelorin's
window (347x311 and its title bar) and its notices are in the middle of
the screen, above the recorder while the recorder has not been clicked
since. The points clicked lie around that middle, and every start raises
the recorder with a click of the test's own before anything is clicked."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "linux"))
import gnome_consent  # noqa: E402
from gnome_harness import ShellGrabs, bus_owner_pid  # noqa: E402
from portal_case import BINARY, QUIET, RECORDER, SOON, ClickingCases, PortalCase  # noqa: E402
from portal_keyboard import PortalPointer, PortalRefused  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from xharness import MODIFIER_KEYS, Recorder, wait_for, wait_past  # noqa: E402

WORKDIR = os.environ.get("PELORIN_MUTTER_WORKDIR", "/tmp")
DESKTOP = os.environ.get("PELORIN_GNOME_DESKTOP", "mutter")
VERSION = int(os.environ.get("PELORIN_GNOME_VERSION", "0") or 0)
# Keys through the GlobalShortcuts portal: GNOME Shell 48 and later.
KEYS = DESKTOP == "shell" and VERSION >= 48
SCREEN = (1024, 768)
# A consent dialog takes a few seconds to come up on a busy machine (more
# when its portal is being started).
DIALOG = 60
# The tracking timer's period (ui/form1_desc.cpp: TimerGetXY).
TICK = 0.1
# Where the test clicks to raise the recorder: a place no window of the
# program covers, nor the shell's top bar.
FREE_SPOT = (SCREEN[0] - 1, SCREEN[1] // 2)
# The grant the program keeps for its next launch (GNOME 48).
KEPT_GRANT = os.path.join(os.environ.get("XDG_STATE_HOME", "/nonexistent"), "pelorin", "remote-desktop.token")

PORTAL = "org.freedesktop.portal.Desktop"
# The portal's consent dialogs (not Settings' dialog for the keys).
CONSENT_TITLES = gnome_consent.SHARE_TITLES + gnome_consent.REMOTE_TITLES
# Where Settings keeps the keyboard shortcuts it added for a program.
SHORTCUTS_SCHEMA = "org.gnome.settings-daemon.global-shortcuts.application"
SHORTCUTS_PATH = "/org/gnome/settings-daemon/global-shortcuts/org.karvesta.Pelorin/"
PORTAL_BACKEND = "org.freedesktop.impl.portal.desktop.gnome"


def install_for_the_user():
    """The program installed for this session's user, its desktop entry
    where its package puts it for everyone: a program that names itself to
    the portal (GNOME 48's keys need its name) is known only by its entry,
    read as the portal starts."""
    root = os.path.join(here, "..", "..", "..")
    with open(os.path.join(root, "resources", "org.karvesta.Pelorin.desktop")) as source:
        entry = re.sub(r"^Exec=pelorin\b", f"Exec={BINARY}", source.read(), flags=re.M)
    applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "org.karvesta.Pelorin.desktop"), "w") as installed:
        installed.write(entry)


def own_hands():
    """The test's own mouse and keyboard: GNOME asks for them once,
    answered by another process while this one waits for the portal's
    answer. A backend that fails the test's own session (GNOME 48's ends
    now and then as it starts one) is asked again once it is gone, up to
    three times: the harness's flake, not the program's."""
    for attempt in (1, 2, 3):
        backend = bus_owner_pid(PORTAL_BACKEND)
        # Its remote-desktop dialog only: a program's dialog to share the
        # screen may be up too (wait_sharing answers that one).
        answering = subprocess.Popen([sys.executable, gnome_consent.__file__, "--only", "remote", "--timeout",
                                      str(DIALOG), "remote"])
        try:
            hands = PortalPointer(timeout=DIALOG, keyboard=True)
        except PortalRefused as refused:
            answering.kill()
            answering.wait()
            if refused.code != 2 or attempt == 3:
                raise
            # The portal starts a new backend at the next call only once
            # the dying one has left the bus.
            wait_for(lambda: backend is None or bus_owner_pid(PORTAL_BACKEND) != backend, SOON)
            print(f"the test's own session failed ({refused}); asking again", file=sys.stderr)
            continue
        answered = answering.wait(DIALOG)
        if answered != 0:
            raise AssertionError("the test's own remote-desktop consent was not answered")
        return hands


class GnomeCase(PortalCase):
    """A fresh pelorin per test: the screen-cast consent given, the keys
    given (48) or the notice about keys read and closed (43), the recorder
    raised."""
    first_done = False
    hands = None
    hands_backend = None  # the pid of GNOME's portal backend the hands are a session of
    grabs = None
    adder = None
    shared_through = None  # the pid of GNOME's portal backend the program's screen cast was shared through
    WORKDIR = WORKDIR

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        install_for_the_user()
        cls.recorder = Recorder.launch(RECORDER, f"{SCREEN[0]}x{SCREEN[1]}+0+0", os.path.join(WORKDIR, "recorder.log"),
                                       "--fullscreen")
        if KEYS:
            GnomeCase.grabs = GnomeCase.grabs or ShellGrabs()
            cls.add_keys_when_asked()

    @classmethod
    def tearDownClass(cls):
        cls.leave_keys_unanswered()
        super().tearDownClass()

    @classmethod
    def add_keys_when_asked(cls):
        """From now on the user adds the keyboard shortcuts a program asks
        for, whenever Settings asks (48)."""
        if GnomeCase.adder is None:
            with open(os.path.join(WORKDIR, "shortcut-dialogs.log"), "a") as log:
                GnomeCase.adder = subprocess.Popen([sys.executable, gnome_consent.__file__, "--every", "--timeout",
                                                    "3600", "add"], stdout=log, stderr=subprocess.STDOUT)

    @classmethod
    def leave_keys_unanswered(cls):
        if GnomeCase.adder is not None:
            GnomeCase.adder.terminate()
            GnomeCase.adder.wait(SOON)
            GnomeCase.adder = None

    def setUp(self):
        if not GnomeCase.first_done:
            # The session's first program: its own first request starts the
            # portal (the test's own mouse is made after it).
            GnomeCase.first_done = True
            self.assertIsNone(bus_owner_pid(PORTAL), "the portal runs before the session's first program")
            self.started = []
            self.recorder.clear()
            p = self.launch_to_the_point()
            self.raise_recorder(p)
            self.pelorin = p
            return
        super().setUp()

    def start(self):
        p = self.launch_to_the_point()
        self.raise_recorder(p)
        return p

    def end(self, p):
        super().end(p)
        if KEYS:
            # The program's keys go back as it ends (the shell told so).
            self.assertTrue(wait_for(lambda: not self.grabs.held(), SOON),
                            f"keys still held after the program ended: {self.grabs.held()}")

    def launch_to_the_point(self):
        """A pelorin whose fields follow the pointer: the screen cast shared
        (the window asks for it as it shows), the keys taken (48) or the
        notice read that says which commands to bind (43)."""
        if KEYS:
            # A program ended by the test before (not by its exit button)
            # gives its keys back as it leaves the bus.
            self.assertTrue(wait_for(lambda: not self.grabs.held(), SOON), f"keys held: {self.grabs.held()}")
        p = self.launch()
        self.granted = False
        self.answer("share")
        self.shared_through = bus_owner_pid(PORTAL_BACKEND)
        if KEYS:
            self.assertTrue(self.wait_sharing(lambda: self.grabs.holds("Return"), DIALOG),
                            f"Enter was not given to the program (the shell holds {self.grabs.held()})")
        else:
            self.assert_report(p, TEXTS["kBindKeysYourself"])
        return p

    def raise_recorder(self, p, following=True):
        """Mutter raises the recorder (and, full screen and focused, puts it
        above every other window) on a click. While p's fields follow the
        pointer (`following`) the click waits until they show its point: mutter gives a
        press that overtakes the motion before it to the window that was
        under the pointer before. GNOME Shell 48 gives a new session's
        pointer to no window until a motion some time after its first one:
        the test's click, lost then, is made again after a motion away and
        back. Where p clicks meanwhile, its moves may take the pointer away
        between the test's press and release: the release then counts
        wherever the recorder saw it."""
        self.keep_hands()

        def clicked():
            events = self.recorder.clicks()
            pressed = [i for i, e in enumerate(events) if e.kind == "down" and (e.x, e.y) == FREE_SPOT]
            if not following:
                return bool(pressed) and any(e.kind == "up" for e in events[pressed[0] + 1:])
            return [e.kind for e in events if (e.x, e.y) == FREE_SPOT] == ["down", "up"]

        def to(x, y):
            self.hands.move_to(x, y)
            if following:
                self.assertTrue(self.wait_sharing(lambda: p.fields_show(x, y), SOON),
                                f"the pointer did not get to {x},{y}")

        self.recorder.clear()
        for attempt in range(5):
            if attempt:
                self.recorder.clear()
                to(FREE_SPOT[0] - 1, FREE_SPOT[1])
            to(*FREE_SPOT)
            self.hands.click()
            if wait_for(clicked, QUIET):
                break
        self.assertTrue(clicked(), f"the recorder did not get the test's click: {self.recorder.clicks()}")
        self.recorder.clear()

    def wait_sharing(self, check, timeout):
        """wait_for(check, timeout), answering the dialog to share the screen
        if one comes once GNOME's portal backend the program's screen cast
        was shared through is gone (48's crashes now and then on a busy
        machine; a test ends it too): the program asks for the screen anew
        of the backend the bus starts again, which may ask the user again.
        From then on `check` waits as long as a dialog may take."""
        answering = None
        end = time.monotonic() + timeout
        try:
            while True:
                if wait_for(check, min(QUIET, max(0.0, end - time.monotonic()))):
                    self.shared_through = bus_owner_pid(PORTAL_BACKEND)
                    return True
                if answering is None and bus_owner_pid(PORTAL_BACKEND) != self.shared_through:
                    answering = subprocess.Popen([sys.executable, gnome_consent.__file__, "--only", "share",
                                                  "--timeout", str(DIALOG), "share"])
                    end = max(end, time.monotonic() + DIALOG)
                if time.monotonic() >= end:
                    return False
        finally:
            # No dialog came (the new backend restored the grant): nothing
            # left to answer.
            if answering is not None:
                if answering.poll() is None:
                    answering.kill()
                answering.wait()

    def keep_hands(self):
        """The test's own mouse and keyboard are a session of GNOME's portal
        backend: made again, with a consent of their own, once the backend
        they were made with is gone (GNOME 48's crashes now and then after
        it was started again; a test ends it too). Pelorin's own sessions
        must survive that without the test's help."""
        backend = bus_owner_pid(PORTAL_BACKEND)
        if GnomeCase.hands is None or backend is None or backend != GnomeCase.hands_backend:
            GnomeCase.hands = own_hands()
            GnomeCase.hands_backend = bus_owner_pid(PORTAL_BACKEND)

    def consent(self, p, how="remote"):
        """The first start of clicking asks, unless a grant kept from a
        launch before is given again (48); later starts do not ask."""
        if not self.granted and not os.path.exists(KEPT_GRANT):
            self.answer(how)
        self.granted = self.granted or how == "remote"

    def answer(self, how):
        """The next consent dialog (Settings' dialog for the keys is the
        adder's, or the test's own), answered by a process of its own."""
        answered = subprocess.run([sys.executable, gnome_consent.__file__, "--only", "consent", "--timeout",
                                   str(DIALOG), how], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(answered.returncode, 0, answered.stdout)

    def answer_keys(self, how):
        """Settings' next dialog for the keys, answered by a process of its
        own."""
        answered = subprocess.run([sys.executable, gnome_consent.__file__, "--only", "keys", "--timeout", str(DIALOG),
                                   how],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(answered.returncode, 0, answered.stdout)

    def consent_asked(self):
        """Whether a consent dialog is on screen."""
        return subprocess.run([sys.executable, gnome_consent.__file__, "--only", "consent", "shown"]).returncode == 0

    def forget_grant(self):
        """As for a user who never let the program click: no grant kept from
        a launch before (GNOME 48 keeps one unless the user unticks its
        "Remember this selection", which it ticks)."""
        if os.path.exists(KEPT_GRANT):
            os.remove(KEPT_GRANT)

    def type_key(self, chord):
        """chord typed with the keyboard focus in the recorder (its last
        click gave it the focus); the key as the recorder got it, or None
        when it did not get there."""
        def keys():
            return [e for e in self.recorder.events("key") if e.detail not in MODIFIER_KEYS]

        before = len(keys())
        self.hands.press(chord)
        arrived = wait_for(lambda: keys()[before:], QUIET)
        return arrived[0].detail if arrived else None


class PelorinOnGnome(GnomeCase, ClickingCases):
    CLICK_POINTS = ((760, 150), (517, 650), (SCREEN[0] - 1, SCREEN[1] - 1), (0, SCREEN[1] - 1))

    def test_the_fields_follow_the_pointer_within_a_tick_until_fix_fixes_the_point(self):
        """Also for the session's first program, whose own request started
        the portal (the suite's first test). The fields are set at each tick
        of the tracking timer (100 ms) from the latest cursor the stream
        gave: each move shows within a tick, the stream's frame and the
        reading through AT-SPI (a fraction of a millisecond here)."""
        p = self.pelorin
        lags = []
        for x, y in ((100, 150), (0, 0), (SCREEN[0] - 1, SCREEN[1] - 1), (517, 383), (200, 100)):
            with self.subTest(point=(x, y)):
                moved = time.monotonic()
                self.hands.move_to(x, y)
                self.assertTrue(wait_for(lambda: p.fields_show(x, y), SOON, 0.002),
                                f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")
                lags.append(time.monotonic() - moved)
        self.assertLess(max(lags), TICK + 0.15, f"the fields followed the pointer after {lags} s")
        self.fix_point()
        self.hands.move_to(640, 480)
        wait_past(time.monotonic_ns(), QUIET)
        self.assertTrue(p.fields_show(200, 100), "the fields still follow the pointer after --fix")
        self.end(p)

    def test_the_stop_command_stops_the_clicks_and_the_session_is_kept(self):
        p = self.pelorin
        for x, y in ((200, 500), (900, 300)):
            with self.subTest(point=(x, y)):
                # The second start asks nothing: the session was kept.
                self.start_clicking(p, x, y, 100)
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
                self.assert_nothing_after(self.stop_clicking())
                self.assert_all_at(self.recorder.clicks(), x, y)
                self.assertFalse(self.consent_asked(), "the portal asked again")
                self.assertTrue(p.running())
        self.end(p)

    def test_a_refused_consent_is_reported_clicks_nothing_and_the_next_start_asks_again(self):
        p = self.pelorin
        self.forget_grant()
        x, y = 800, 450
        # Cancelled, or shared without "Allow remote interaction" ticked.
        for how in ("cancel", "share"):
            with self.subTest(answer=how):
                self.fix_point()
                p.set_text("Edit_X", str(x))
                p.set_text("Edit_Y", str(y))
                p.set_text("EditClickTime", "50")
                self.recorder.clear()
                p.press("Button3")
                self.consent(p, how)
                self.assert_report(p, TEXTS["kClicksNotAllowed"])
                wait_past(time.monotonic_ns(), QUIET)
                self.assertEqual(self.recorder.clicks(), [], "a click without consent")
        self.start_clicking(p, x, y, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "no clicks after the consent")
        self.stop_clicking()
        clicks = self.recorder.clicks()
        self.assert_all_at(clicks, x, y)
        self.assert_presses_paired(clicks)
        self.end(p)

    def test_a_portal_backend_that_ended_between_two_copies_costs_the_next_nothing(self):
        """GNOME's portal backend ends (GNOME 43's crashes now and then) once
        the first copy ended and the next one's window is up; the bus starts
        it again at the next request, the next copy's first start of
        clicking, whose first moments find it not ready. That start clicks,
        on the exact pixel, within one period of the consent, and nobody is
        told of a refusal."""
        x, y = 850, 600
        period_ms = 2000
        p = self.pelorin
        self.start_clicking(p, x, y, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 2, SOON), "clicking did not start")
        self.command("--stop")
        self.end(p)
        q = self.start()
        self.fix_point()
        # Asked anew: the consent is the moment the clicks are timed from.
        self.forget_grant()
        backend = bus_owner_pid(PORTAL_BACKEND)
        self.assertIsNotNone(backend, "no portal backend on the bus")
        os.kill(backend, signal.SIGKILL)
        self.assertTrue(wait_for(lambda: bus_owner_pid(PORTAL_BACKEND) is None, SOON), "the backend did not end")
        try:
            self.start_clicking(q, x, y, period_ms)
            consented = time.monotonic_ns()
            self.assertTrue(wait_for(lambda: self.recorder.downs() or q.dialogs(), DIALOG),
                            "the next copy did not click")
            self.assertEqual([d.texts for d in q.dialogs()], [], "a report where the clicks should be")
            first = self.recorder.downs()[0]
            self.assertLess((first.ns - consented) / 1e6, period_ms, "the first click came later than one period")
            stopped = self.command("--stop")
            self.assertEqual(stopped.returncode, 0, stopped.stdout)
            self.assert_all_at(self.recorder.clicks(), x, y)
            self.end(q)
        finally:
            # The test's own mouse was a session of the backend that ended.
            self.keep_hands()


    def test_a_portal_backend_that_ends_while_the_fields_follow_costs_the_window_nothing(self):
        """GNOME's portal backend ends while the fields follow the pointer
        (48's crashes now and then on a busy machine): the portal closes the
        screen cast made through it, which is no stop of the user's. The
        window says the sharing is being set up again, the fields follow
        again once it is (the new backend asks to share again unless it
        restores the grant: the test answers as the user), and the point is
        fixed as before: on 48 with Enter, whose shortcut session ended with
        the backend and is the program's again."""
        p = self.pelorin
        self.hands.move_to(321, 234)
        self.assertTrue(wait_for(lambda: p.fields_show(321, 234), SOON), "the fields do not follow the pointer")
        backend = bus_owner_pid(PORTAL_BACKEND)
        self.assertIsNotNone(backend, "no portal backend on the bus")
        os.kill(backend, signal.SIGKILL)
        self.assertTrue(wait_for(lambda: bus_owner_pid(PORTAL_BACKEND) != backend, SOON), "the backend did not end")
        self.assert_report(p, TEXTS["kPointerSetUpAgain"])
        # The test's own mouse was a session of the backend that ended.
        self.keep_hands()
        self.hands.move_to(432, 345)
        self.assertTrue(self.wait_sharing(lambda: p.fields_show(432, 345), SOON),
                        f"the fields do not follow the pointer again: {p.text('Edit_X')},{p.text('Edit_Y')}")
        if KEYS:
            self.assertTrue(wait_for(lambda: self.grabs.holds("Return"), DIALOG),
                            f"Enter was not given to the program again (the shell holds {self.grabs.held()})")
            self.hands.press("Return")
            self.assertTrue(wait_for(lambda: not self.grabs.holds("Return"), SOON), "Enter did not fix the point")
        else:
            self.assertEqual(self.command("--fix").returncode, 0)
        self.hands.move_to(543, 456)
        wait_past(time.monotonic_ns(), QUIET)
        self.assertTrue(p.fields_show(432, 345), "the point was not fixed")
        self.assertEqual([d.texts for d in p.dialogs()], [], "a notice after the sharing came back")
        self.end(p)


class KeysOnGnome(GnomeCase):
    """GNOME 48: Enter and Ctrl+A through the GlobalShortcuts portal (its
    cases run where the desktop has it)."""

    def test_enter_fixes_the_point_and_ctrl_a_stops_the_clicks_through_the_desktops_shortcuts(self):
        p = self.pelorin
        # No notice at start: the keys were given.
        wait_past(time.monotonic_ns(), QUIET)
        self.assertEqual([d.texts for d in p.dialogs()], [], "a notice at start")
        # Enter is the program's until it fixed the point; then it reaches
        # the window with the focus again.
        self.hands.move_to(321, 234)
        self.assertTrue(wait_for(lambda: p.fields_show(321, 234), SOON), "the fields do not follow the pointer")
        self.assertIsNone(self.type_key("Return"), "Enter reached the recorder before the point was fixed")
        self.assertTrue(wait_for(lambda: not self.grabs.holds("Return"), SOON), "Enter was not given back")
        self.hands.move_to(432, 345)
        wait_past(time.monotonic_ns(), QUIET)
        self.assertTrue(p.fields_show(321, 234), "Enter did not fix the point")
        self.assertEqual(self.type_key("Return"), "Return", "Enter did not come back after the point was fixed")
        # Ctrl+A is the program's only while clicking, each start again.
        self.assertEqual(self.type_key("ctrl+a"), "ctrl+a", "Ctrl+A was held before clicking")
        for run in range(2):
            with self.subTest(run=run):
                self.start_clicking(p, 250, 350, 100)
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
                self.assertTrue(wait_for(lambda: self.grabs.holds("ctrl+a"), DIALOG),
                                f"Ctrl+A is not the program's while clicking (the shell holds {self.grabs.held()})")
                self.assertIsNone(self.type_key("ctrl+a"), "Ctrl+A reached the recorder while clicking")
                known = time.monotonic_ns()
                self.assert_nothing_after(known)
                self.assert_all_at(self.recorder.clicks(), 250, 350)
                self.assertTrue(wait_for(lambda: not self.grabs.holds("ctrl+a"), SOON), "Ctrl+A was not given back")
                self.assertEqual(self.type_key("ctrl+a"), "ctrl+a", "Ctrl+A did not come back after the stop")
        self.end(p)

    def test_keys_the_user_does_not_add_are_asked_to_be_bound_as_commands(self):
        """Settings asks to add each key; the user cancels: the window says
        which command to bind instead, the key reaches other programs, and
        the command does what the key would have."""
        self.end(self.pelorin)
        self.leave_keys_unanswered()
        self.addCleanup(self.add_keys_when_asked)
        # As the user removes the program's shortcuts in Settings: it asks
        # to add them again.
        subprocess.run(["gsettings", "reset", f"{SHORTCUTS_SCHEMA}:{SHORTCUTS_PATH}", "shortcuts"], check=True)
        p = self.launch()
        self.granted = False
        self.answer("share")
        self.answer_keys("cancel")
        self.assert_report(p, TEXTS["kBindFixKeyYourself"])
        self.raise_recorder(p)
        self.assertEqual(self.type_key("Return"), "Return", "Enter held though the user did not add it")
        self.assertEqual(self.command("--fix").returncode, 0)
        # Ctrl+A at the start of clicking: not added either.
        p.set_text("Edit_X", "250")
        p.set_text("Edit_Y", "350")
        p.set_text("EditClickTime", "100")
        self.recorder.clear()
        p.press("Button3")
        self.answer_keys("cancel")
        self.consent(p)
        self.assert_report(p, TEXTS["kBindStopKeyYourself"])
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        # The notice had the focus: the user clicks the other program.
        self.raise_recorder(p, following=False)
        self.assertFalse(self.grabs.holds("ctrl+a"), "Ctrl+A held though the user did not add it")
        self.assertEqual(self.type_key("ctrl+a"), "ctrl+a", "Ctrl+A did not reach the program with the focus")
        stopped = self.command("--stop")
        self.assertEqual(stopped.returncode, 0, stopped.stdout)
        self.assert_nothing_after(time.monotonic_ns())
        self.end(p)

    def fix_point(self):
        """The point is fixed with Enter (while the program holds it), as the
        user does here."""
        if self.grabs.holds("Return"):
            self.hands.press("Return")
            self.assertTrue(wait_for(lambda: not self.grabs.holds("Return"), SOON), "Enter did not fix the point")


class BoundCommandsOnGnome(GnomeCase):
    """GNOME 43: the commands the start-up notice names, bound to keys by
    the user, run from the keys' shortcuts; here run as the shortcuts run
    them (its cases run where the desktop gives no keys)."""

    def test_the_bound_commands_fix_the_point_and_stop_the_clicks(self):
        p = self.pelorin
        self.hands.move_to(321, 234)
        self.assertTrue(wait_for(lambda: p.fields_show(321, 234), SOON), "the fields do not follow the pointer")
        self.fix_point()
        self.hands.move_to(432, 345)
        wait_past(time.monotonic_ns(), QUIET)
        self.assertTrue(p.fields_show(321, 234), "--fix did not fix the point")
        self.start_clicking(p, 250, 350, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
        stopped = self.command("--stop")
        known = time.monotonic_ns()
        self.assertEqual(stopped.returncode, 0, stopped.stdout)
        self.assert_nothing_after(known)
        self.end(p)


class ConsentKeptOnGnome(GnomeCase):
    """GNOME 48 (restore tokens since 45): a grant is remembered (its dialog's "Remember this
    selection" ticked, as GNOME ticks it) and given again at the next
    launch, without a dialog; a refusal is not remembered."""

    def test_a_remembered_grant_clicks_at_the_next_launch_without_asking_and_a_refusal_asks_again(self):
        self.forget_grant()
        p = self.pelorin
        x, y = 640, 120
        self.fix_point()
        p.set_text("Edit_X", str(x))
        p.set_text("Edit_Y", str(y))
        p.set_text("EditClickTime", "100")
        p.press("Button3")
        self.answer("cancel")
        self.assert_report(p, TEXTS["kClicksNotAllowed"])
        self.assertFalse(os.path.exists(KEPT_GRANT), "a refusal was kept")
        # Asked again, and granted for good this time.
        self.start_clicking(p, x, y, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "no clicks after the consent")
        self.assertEqual(self.command("--stop").returncode, 0)
        self.end(p)
        self.assertTrue(os.path.exists(KEPT_GRANT), "the grant was not kept")
        # The next launch clicks at its first start, with no dialog.
        q = self.start()
        self.start_clicking(q, x, y, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3 or self.consent_asked(),
                                 SOON),
                        "no clicks at the next launch")
        self.assertFalse(self.consent_asked(), "the remembered grant was asked again")
        self.assertEqual(self.command("--stop").returncode, 0)
        self.assert_all_at(self.recorder.clicks(), x, y)
        self.end(q)


def load_tests(loader, tests, pattern):
    """The session's first program starts the portal (no portal runs after
    a login): the suite begins with the test that times the fields. The
    grant kept for the next launch is given without asking from then on:
    its test comes last."""
    first = "test_the_fields_follow_the_pointer_within_a_tick_until_fix_fixes_the_point"
    cases = [(PelorinOnGnome, name) for name in loader.getTestCaseNames(PelorinOnGnome)]
    cases.sort(key=lambda case: case[1] != first)
    # What the desktop offers decides which cases are its: none is skipped.
    for case in (KeysOnGnome, ConsentKeptOnGnome) if KEYS else (BoundCommandsOnGnome,):
        cases += [(case, name) for name in loader.getTestCaseNames(case)]
    return unittest.TestSuite(case(name) for case, name in cases)


if __name__ == "__main__":
    unittest.main()
