"""The Linux edition end to end on GNOME (headless mutter 43, run by
scripts/mutter-session.sh): a native Wayland client that reads the pointer
from the cursor of a ScreenCast portal stream (consent asked once at window
show) and clicks through the RemoteDesktop portal (consent asked at the
first start of clicking, the session kept). GNOME 43 gives programs no
global keys: the start-up notice asks the user to bind `pelorin --fix` and
`pelorin --stop`, which the test runs. The portal's consent dialogs are
answered through AT-SPI as a user would (gnome_consent.py); the pointer is
moved by a RemoteDesktop session of the test's own; the clicks land in the
full-screen Wayland click recorder (surface = screen coordinates).

Mutter places a new normal window by cascade from the top-left corner
(pelorin's at about 50,50, its notices centred over it) and keeps it above
the recorder while the recorder has not been clicked since: the points
clicked lie right of and below that corner, and every start raises the
recorder with a click of the test's own before anything is clicked."""

import os
import signal
import subprocess
import sys
import time
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "linux"))
import gnome_consent  # noqa: E402
from pelorin_driver import Pelorin  # noqa: E402
from portal_case import BINARY, QUIET, RECORDER, SOON, ClickingCases, PortalCase  # noqa: E402
from portal_keyboard import PortalPointer  # noqa: E402
from program_texts import TEXTS  # noqa: E402
from xharness import Recorder, wait_for, wait_past  # noqa: E402

WORKDIR = os.environ.get("PELORIN_MUTTER_WORKDIR", "/tmp")
SCREEN = (1024, 768)
# A consent dialog takes a few seconds to come up on a busy machine.
DIALOG = 60
# Where the test clicks to raise the recorder: a corner no window of the
# program covers.
FREE_CORNER = (SCREEN[0] - 1, 0)


PORTAL = "org.freedesktop.portal.Desktop"
PORTAL_BACKEND = "org.freedesktop.impl.portal.desktop.gnome"


def bus_owner_pid(name):
    """The pid of the process that owns `name` on the session bus, or None."""
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          f"string:{name}"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if out.returncode != 0:
        return None
    words = out.stdout.split()
    return int(words[-1]) if words and words[-1].isdigit() else None


def own_mouse():
    """The test's own mouse: GNOME asks for it once, answered by another
    process while this one waits for the portal's answer."""
    answering = subprocess.Popen([sys.executable, gnome_consent.__file__, "--timeout", str(DIALOG), "remote"])
    try:
        mouse = PortalPointer(timeout=DIALOG)
    finally:
        answered = answering.wait(DIALOG)
    if answered != 0:
        raise AssertionError("the test's own remote-desktop consent was not answered")
    return mouse


class GnomeCase(PortalCase):
    """A fresh pelorin per test: the screen-cast consent given, the notice
    about keys read and closed, the recorder raised. As after a login, the
    portal does not run before the first pelorin of the class: its questions
    start it; the test's own mouse is made only after."""
    mouse = None
    WORKDIR = WORKDIR

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if bus_owner_pid(PORTAL) is not None:
            raise AssertionError("the portal runs before the first pelorin: the session should leave it to the bus")
        cls.recorder = Recorder.launch(RECORDER, f"{SCREEN[0]}x{SCREEN[1]}+0+0", os.path.join(WORKDIR, "recorder.log"),
                                       "--fullscreen")
        cls.first_pelorin()
        cls.mouse = own_mouse()

    @classmethod
    def first_pelorin(cls):
        """The first pelorin asks how it can see the pointer while the portal
        its questions started is still starting: it still sees it (the
        screen cast is asked for), and the notice about keys is its only
        report."""
        p = Pelorin(BINARY, os.path.join(WORKDIR, "pelorin-00-first.log"))
        try:
            gnome_consent.answer("share", DIALOG)
            report = p.wait_dialog(SOON)
            if report is None or TEXTS["kBindKeysYourself"] not in report.texts:
                raise AssertionError(f"the first pelorin's report: {report.texts if report else None}")
            report.press_ok()
            p.press("Button4")
            if not p.wait_exit(SOON):
                raise AssertionError("the first pelorin did not end")
        finally:
            p.kill()

    def start(self):
        p = self.launch()
        self.granted = False
        # The window asks for the screen cast as it shows, and says once
        # which commands to bind.
        self.answer("share")
        self.assert_report(p, TEXTS["kBindKeysYourself"])
        self.raise_recorder(p)
        return p

    def raise_recorder(self, p):
        """Mutter raises the recorder (and, full screen and focused, puts it
        above every other window) on a click. The click waits until the
        pointer is seen at its point (p's fields follow it): mutter gives
        a press that overtakes the motion before it to the window that was
        under the pointer before."""
        self.recorder.clear()
        self.mouse.move_to(*FREE_CORNER)
        self.assertTrue(wait_for(lambda: p.fields_show(*FREE_CORNER), SOON), "the pointer did not get to the corner")
        self.mouse.click()
        self.assertTrue(wait_for(lambda: [e.kind for e in self.recorder.clicks() if (e.x, e.y) == FREE_CORNER]
                                 == ["down", "up"], SOON), f"the recorder did not get the test's click: "
                        f"{self.recorder.clicks()}")
        self.recorder.clear()

    def consent(self, p, how="remote"):
        """The first start of clicking asks; later ones do not."""
        if not self.granted:
            self.answer(how)
            self.granted = how == "remote"

    def answer(self, how):
        gnome_consent.answer(how, DIALOG)


class PelorinOnGnome(GnomeCase, ClickingCases):
    CLICK_POINTS = ((700, 150), (517, 600), (SCREEN[0] - 1, SCREEN[1] - 1), (0, SCREEN[1] - 1))

    def test_the_fields_follow_the_pointer_until_fix_fixes_the_point(self):
        p = self.pelorin
        for x, y in ((100, 150), (0, 0), (SCREEN[0] - 1, SCREEN[1] - 1), (517, 383), (200, 100)):
            with self.subTest(point=(x, y)):
                self.mouse.move_to(x, y)
                self.assertTrue(wait_for(lambda: p.fields_show(x, y), SOON),
                                f"the fields show {p.text('Edit_X')},{p.text('Edit_Y')}, not {x},{y}")
        self.fix_point()
        self.mouse.move_to(640, 480)
        wait_past(time.monotonic_ns(), QUIET)
        self.assertTrue(p.fields_show(200, 100), "the fields still follow the pointer after --fix")
        self.end(p)

    def test_the_stop_command_stops_the_clicks_and_the_session_is_kept(self):
        p = self.pelorin
        for x, y in ((400, 500), (900, 300)):
            with self.subTest(point=(x, y)):
                # The second start asks nothing: the session was kept.
                self.start_clicking(p, x, y, 100)
                self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3, SOON), "clicking did not start")
                stopped = self.command("--stop")
                known = time.monotonic_ns()
                self.assertEqual(stopped.returncode, 0, stopped.stdout)
                self.assert_nothing_after(known)
                self.assert_all_at(self.recorder.clicks(), x, y)
                self.assertIsNone(gnome_consent.find_dialog(), "the portal asked again")
                self.assertTrue(p.running())
        self.end(p)

    def test_a_refused_consent_is_reported_clicks_nothing_and_the_next_start_asks_again(self):
        p = self.pelorin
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
        self.command("--stop")
        clicks = self.recorder.clicks()
        self.assert_all_at(clicks, x, y)
        self.assert_presses_paired(clicks)
        self.end(p)

    def test_a_portal_backend_that_ended_between_two_copies_costs_the_next_nothing(self):
        """GNOME's portal backend ends (GNOME 43's crashes now and then) once
        the first copy ended and the next one's window is up; the bus starts
        it again at the next request, the next copy's first start of
        clicking, whose first moments find it not ready. That start clicks,
        and nobody is told of a refusal."""
        x, y = 600, 400
        p = self.pelorin
        self.start_clicking(p, x, y, 100)
        self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 2, SOON), "clicking did not start")
        self.command("--stop")
        self.end(p)
        q = self.start()
        backend = bus_owner_pid(PORTAL_BACKEND)
        self.assertIsNotNone(backend, "no portal backend on the bus")
        os.kill(backend, signal.SIGKILL)
        self.assertTrue(wait_for(lambda: bus_owner_pid(PORTAL_BACKEND) is None, SOON), "the backend did not end")
        try:
            self.start_clicking(q, x, y, 100)
            self.assertTrue(wait_for(lambda: len(self.recorder.downs()) >= 3 or q.dialogs(), DIALOG),
                            "the next copy did not click")
            self.assertEqual([d.texts for d in q.dialogs()], [], "a report where the clicks should be")
            stopped = self.command("--stop")
            self.assertEqual(stopped.returncode, 0, stopped.stdout)
            self.assert_all_at(self.recorder.clicks(), x, y)
            self.end(q)
        finally:
            # The test's own mouse was a session of the backend that ended.
            type(self).mouse = own_mouse()

if __name__ == "__main__":
    unittest.main()
