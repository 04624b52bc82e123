"""Drives the real pelorin from outside, as assistive tools do: its controls
are found through AT-SPI by their accessible ids (the control names), read
and written through the Text / EditableText interfaces and pressed through
their first action. Needs an accessibility bus (x-session.sh --atspi)."""

import subprocess
import warnings



def quiet_pyatspi():
    """pyatspi still calls libatspi's older names; their warnings say nothing
    here. (unittest resets the filters when it runs, so tests call this.)"""
    warnings.filterwarnings("ignore", category=DeprecationWarning, message=r"Atspi\.")


quiet_pyatspi()
import pyatspi  # noqa: E402

from xharness import close_window, move_pointer, wait_for, windows_of, xdotool  # noqa: E402

CONTROLS = (
    "Image1", "StatusBar1", "PageControl1", "TabSheet1", "TabSheet3", "GroupBox1",
    "Label4", "Label7", "Label8", "Label9", "Edit_X", "Edit_Y", "EditClickTime",
    "RadioButton_C1", "RadioButton_C2", "GroupBox2", "Label1", "Label2", "Label3",
    "Label5", "Label6", "EditVer", "Button2", "Button3", "Button4",
)

# Roles by number: their names change between AT-SPI versions ("push button"
# became "button" in 2.56).
DIALOG_ROLES = (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)

# A program busy in its own click handler answers late; give it time.
pyatspi.setTimeout(5000, 15000)


def _fresh(acc):
    """Forgets what this process cached about acc and its descendants (we run
    no main loop, so change notices never update the cache)."""
    try:
        acc.clear_cache()
    except Exception:
        pass
    return acc


class NotAnswering(AssertionError):
    """The program no longer answers AT-SPI calls."""


def _children(acc):
    try:
        count = acc.childCount
    except Exception:  # the object went away while we looked
        return []
    if count < 0:
        raise NotAnswering("the program does not answer AT-SPI calls (its main loop is stuck or "
                           "does not dispatch the accessibility bus)")
    try:
        return [c for c in (acc.getChildAtIndex(i) for i in range(count)) if c is not None]
    except Exception:
        return []


def _walk(acc):
    yield acc
    for child in _children(acc):
        yield from _walk(child)


def _showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def _text_of(acc):
    try:
        return acc.queryText().getText(0, -1)
    except NotImplementedError:
        return acc.name or ""


class Dialog:
    """A message dialog of the program (a GtkMessageDialog window)."""

    def __init__(self, acc):
        self.acc = acc
        # The name a screen reader announces; GTK's own default for an error
        # dialog is "Error" unless the program names it.
        self.name = acc.name
        self.role = acc.getRoleName()
        parts = list(_walk(acc))
        self.texts = [_text_of(a) for a in parts
                      if a.getRole() == pyatspi.ROLE_LABEL and _showing(a) and _text_of(a)]
        self.buttons = [a for a in parts if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and _showing(a)]

    def press_ok(self):
        assert len(self.buttons) == 1, f"expected one button, found {[b.name for b in self.buttons]}"
        self.buttons[0].queryAction().doAction(0)


class Pelorin:
    """One running pelorin, started fresh, found in AT-SPI by its process id."""

    def __init__(self, binary, log_path, env=None, preexec_fn=None):
        self.log_path = log_path
        self._log = open(log_path, "w")
        self.process = subprocess.Popen([binary], stdout=self._log, stderr=subprocess.STDOUT, env=env,
                                        preexec_fn=preexec_fn)
        self.app = None
        self.frame = None
        self._controls = {}
        try:
            self._attach()
        except BaseException:
            self.kill()
            raise

    def _attach(self):
        def find_app():
            for app in pyatspi.Registry.getDesktop(0):
                try:
                    if app is not None and app.get_process_id() == self.process.pid:
                        return app
                except Exception:
                    pass
            return None

        wait_for(lambda: find_app() or not self.running(), 15, 0.1)
        self.app = find_app()
        if self.app is None:
            raise AssertionError(f"pelorin (pid {self.process.pid}) did not appear in AT-SPI; "
                                 f"running={self.running()}, see {self.log_path}")

        def find_controls():
            frames = [c for c in _children(_fresh(self.app)) if c.getRole() == pyatspi.ROLE_FRAME and c.name == "Pelorin"]
            if not frames:
                return False
            found = {}
            for acc in _walk(frames[0]):
                aid = acc.get_accessible_id()
                if aid in CONTROLS:
                    found[aid] = acc
            if len(found) < len(CONTROLS):
                return False
            self.frame, self._controls = frames[0], found
            return True

        if not wait_for(find_controls, 15, 0.2):
            missing = sorted(set(CONTROLS) - set(self._controls))
            raise AssertionError(f"pelorin's window or controls did not show up (missing {missing})")

    # -- the controls ------------------------------------------------------
    def control(self, name):
        return self._controls[name]

    def text(self, name):
        return self.control(name).queryText().getText(0, -1)

    def set_text(self, name, text):
        self.control(name).queryEditableText().setTextContents(text)

    def press(self, name):
        """The control's own action: a button's press, a radio button's
        selection. The program acts on it in its main loop."""
        self.control(name).queryAction().doAction(0)

    def click(self, name):
        """A real left click in the middle of the control, as a user makes it
        (this moves the pointer)."""
        box = self.control(name).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        assert box.width > 0 and box.height > 0, f"{name} has no place on the screen"
        move_pointer(box.x + box.width // 2, box.y + box.height // 2)
        xdotool("click", 1)

    def checked(self, name):
        return _fresh(self.control(name)).getState().contains(pyatspi.STATE_CHECKED)

    def fields_show(self, x, y):
        return self.text("Edit_X") == str(x) and self.text("Edit_Y") == str(y)

    def dialogs(self):
        """The program's message dialogs that are on screen."""
        return [Dialog(c) for c in _children(_fresh(self.app))
                if c.getRole() in DIALOG_ROLES and _showing(c)]

    def wait_dialog(self, timeout=5):
        found = wait_for(self.dialogs, timeout, 0.1)
        return found[0] if found else None

    # -- the process -------------------------------------------------------
    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            self.process.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def window_titles(self):
        """Titles of the program's windows on screen (the main window and any
        dialog), as a window manager shows them."""
        try:
            ids = xdotool("search", "--onlyvisible", "--pid", self.process.pid).split()
        except subprocess.CalledProcessError:
            return []
        return sorted(xdotool("getwindowname", w).strip() for w in ids)

    def window_geometry(self):
        """(x, y, width, height) of the main window on the screen."""
        windows = windows_of(self.process.pid, "Pelorin")
        assert len(windows) == 1, f"{len(windows)} windows titled Pelorin"
        out = xdotool("getwindowgeometry", "--shell", windows[0])
        v = dict(line.split("=", 1) for line in out.split())
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def close(self):
        """The window's close box, as a window manager delivers it."""
        windows = windows_of(self.process.pid, "Pelorin")
        assert windows, "pelorin's window was not found on the display"
        for w in windows:
            close_window(w)

    def kill(self):
        if self.running():
            self.process.terminate()
            if not self.wait_exit(5):
                self.process.kill()
                self.process.wait()
        self._log.close()

    def log_text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()
