"""KWin-side helpers for the Wayland tests (run inside scripts/kwin-session.sh,
on Plasma 5.27 or 6, PELORIN_PLASMA): the keyboard focus given to a window
through a KWin script, the keys typed and the pointer moved through KWin's
fake input, the global shortcuts as kglobalaccel keeps them, whether KWin
can cast the screen, and the full-screen Wayland click recorder, whose
surface coordinates are screen coordinates."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "linux"))
from xharness import Recorder, wait_for  # noqa: E402

SCREEN = (1024, 768)
WORKDIR = os.environ.get("PELORIN_KWIN_WORKDIR", "/tmp")
RECORDER_APP_ID = "pelorin-recorder"
# Plasma's major version: KWin 6's scripts name windows and outputs anew.
PLASMA = int(os.environ.get("PELORIN_PLASMA", "5"))
FAKE_INPUT = os.environ.get("PELORIN_KWIN_FAKE_INPUT", "")


def gdbus(dest, path, method, *args):
    return subprocess.run(["gdbus", "call", "--session", "-d", dest, "-o", path, "-m", method, *map(str, args)],
                          check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=20).stdout


_scripts = iter(range(1, 1 << 30))


def kwin_script(source):
    """Runs source (JavaScript) in KWin's scripting."""
    name = f"pelorin-test-{os.getpid()}-{next(_scripts)}"
    with tempfile.NamedTemporaryFile("w", suffix=".js", dir=WORKDIR, delete=False) as f:
        f.write(source)
    try:
        out = gdbus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript", f.name, name)
        number = int(re.search(r"-?\d+", out).group())
        if number < 0:
            raise RuntimeError(f"KWin did not load the script {name}")
        # Runs the scripts loaded and not yet running: this one.
        gdbus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start")
    finally:
        gdbus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", name)
        os.unlink(f.name)


def _for_window(app_id, body):
    """A script that runs body (JavaScript, the window as w) for the window
    of app_id."""
    windows = "workspace.windowList()" if PLASMA >= 6 else "workspace.clientList()"
    return (f"for (const w of {windows}) {{"
            f"  if (w.resourceClass == {app_id!r} || w.desktopFileName == {app_id!r}) {{ {body} }}"
            "}")


def activate(app_id):
    """Gives the keyboard focus to the window of app_id, as a click on it
    would."""
    kwin_script(_for_window(app_id, "workspace.activeWindow = w;" if PLASMA >= 6 else "workspace.activeClient = w;"))


def place(app_id, x, y):
    """Moves the window of app_id so that its frame starts at (x, y)."""
    kwin_script(_for_window(app_id, "const g = w.frameGeometry;"
                                    f"w.frameGeometry = {{x: {x}, y: {y}, width: g.width, height: g.height}};"))


def send_to_output(app_id, index):
    """Moves the window of app_id to KWin's output number index."""
    output = f"workspace.screens[{index}]" if PLASMA >= 6 else str(index)
    kwin_script(_for_window(app_id, f"workspace.sendClientToScreen(w, {output});"))


def script_loaded(name):
    """Whether KWin runs a script loaded under name."""
    return "true" in gdbus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.isScriptLoaded", name)


def shortcut_components():
    """kglobalaccel's components of this program's shortcuts: {component:
    (active, [(shortcut id, [Qt key codes])])}, each component by the name
    of the program's session (pelorin_fix, pelorin_stop)."""
    out = gdbus("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.allComponents")
    found = {}
    # Plasma 6's portal names the component of a program without an app ID
    # after its session's token, as "token_<token>".
    for path, component in re.findall(r"(/component/(?:token_)?(pelorin\w*))", out):
        active = "true" in gdbus("org.kde.kglobalaccel", path, "org.kde.kglobalaccel.Component.isActive")
        infos = gdbus("org.kde.kglobalaccel", path, "org.kde.kglobalaccel.Component.allShortcutInfos")
        shortcuts = [(m[0], [int(k) for k in re.findall(r"\d+", m[1])])
                     for m in re.findall(r"\('(\w+)', '[^']*', '[^']*', '[^']*', '[^']*', '[^']*', (\[[^\]]*\])", infos)]
        found[component] = (active, shortcuts)
    return found


def screen_cast_possible():
    """Whether KWin can cast its screen, which the RemoteDesktop portal
    needs to put the pointer on a point: KWin 6 casts only while it
    composites with OpenGL ("OpenGL compositing is required for
    screencasting"), which needs a GPU's render node; KWin 5.27 casts with
    QPainter too."""
    if PLASMA < 6:
        return True
    info = gdbus("org.kde.KWin", "/KWin", "org.kde.KWin.supportInformation")
    return re.search(r"Compositing Type: OpenGL", info) is not None


# evdev codes (linux/input-event-codes.h) of the keys the tests type.
KEY_CODES = {"Return": 28, "ctrl": 29, "a": 30}
BTN_LEFT = 0x110


class FakeInput:
    """A keyboard and a pointer through KWin's fake input
    (pelorin_kwin_fake_input): KWin takes their events as a device's, its
    global shortcuts first, then the window with the focus. It needs no
    screen cast, and puts the pointer on the exact point of the desktop."""

    def __init__(self):
        self.process = subprocess.Popen([FAKE_INPUT], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        ready = self.process.stdout.readline().strip()
        if ready != "ready":
            self.process.kill()
            raise RuntimeError(f"KWin's fake input is not there: {ready!r}")

    def _send(self, command):
        """Returns once KWin has taken the command."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer != "ok":
            raise RuntimeError(f"{command}: {answer or 'KWin went away'}")

    def _key(self, name, down):
        self._send(f"key {KEY_CODES[name]} {1 if down else 0}")

    def press(self, chord):
        """A key or chord ("Return", "ctrl+a") pressed and released."""
        *mods, key = chord.split("+")
        for m in mods:
            self._key(m, True)
        self._key(key, True)
        self._key(key, False)
        for m in reversed(mods):
            self._key(m, False)

    def move_to(self, x, y):
        self._send(f"move {x} {y}")

    def click(self):
        """A left click where the pointer is."""
        self._send(f"button {BTN_LEFT} 1")
        self._send(f"button {BTN_LEFT} 0")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)


def invoke_shortcut(component, name):
    """What the desktop does when the user presses the shortcut's key."""
    gdbus("org.kde.kglobalaccel", f"/component/{component}", "org.kde.kglobalaccel.Component.invokeShortcut", name)


def launch_recorder(binary, log, output=0, app_id=RECORDER_APP_ID):
    """A recorder covering output number `output` (the outputs are SCREEN
    wide, side by side): its log gives coordinates on that output."""
    recorder = Recorder.launch(binary, f"{SCREEN[0]}x{SCREEN[1]}+0+0", log, "--fullscreen", "--app-id", app_id)
    # KWin opens a window on the output it deems active.
    send_to_output(app_id, output)
    return recorder
