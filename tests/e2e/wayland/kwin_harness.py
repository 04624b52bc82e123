"""KWin-side helpers for the Wayland tests (run inside scripts/kwin-session.sh):
the keyboard focus given to a window through a KWin script, the keys
typed through the RemoteDesktop portal, the global shortcuts as kglobalaccel
keeps them, and the full-screen Wayland click recorder, whose surface
coordinates are screen coordinates."""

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


def activate(app_id):
    """Gives the keyboard focus to the window of app_id, as a click on it
    would."""
    kwin_script("for (const w of workspace.clientList()) {"
                f"  if (w.resourceClass == {app_id!r} || w.desktopFileName == {app_id!r}) workspace.activeClient = w;"
                "}")


def place(app_id, x, y):
    """Moves the window of app_id so that its frame starts at (x, y)."""
    kwin_script("for (const w of workspace.clientList()) {"
                f"  if (w.resourceClass == {app_id!r} || w.desktopFileName == {app_id!r}) {{"
                "    const g = w.frameGeometry;"
                f"    w.frameGeometry = {{x: {x}, y: {y}, width: g.width, height: g.height}};"
                "  }"
                "}")


def send_to_output(app_id, index):
    """Moves the window of app_id to KWin's output number index."""
    kwin_script("for (const w of workspace.clientList()) {"
                f"  if (w.resourceClass == {app_id!r} || w.desktopFileName == {app_id!r})"
                f"    workspace.sendClientToScreen(w, {index});"
                "}")


def script_loaded(name):
    """Whether KWin runs a script loaded under name."""
    return "true" in gdbus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.isScriptLoaded", name)


def shortcut_components():
    """kglobalaccel's components of this program's shortcuts: {component:
    (active, [(shortcut id, [Qt key codes])])}."""
    out = gdbus("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel.allComponents")
    found = {}
    for path in re.findall(r"/component/pelorin\w*", out):
        active = "true" in gdbus("org.kde.kglobalaccel", path, "org.kde.kglobalaccel.Component.isActive")
        infos = gdbus("org.kde.kglobalaccel", path, "org.kde.kglobalaccel.Component.allShortcutInfos")
        shortcuts = [(m[0], [int(k) for k in re.findall(r"\d+", m[1])])
                     for m in re.findall(r"\('(\w+)', '[^']*', '[^']*', '[^']*', '[^']*', '[^']*', (\[[^\]]*\])", infos)]
        found[path.rsplit("/", 1)[1]] = (active, shortcuts)
    return found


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
