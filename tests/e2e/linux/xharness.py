"""X-side helpers for the Linux tests: polling, input as a user makes it
(xdotool), closing a window as a window manager does, and the click
recorder's log.

Runs with Debian's /usr/bin/python3 and its standard library only; the
display comes from $DISPLAY (x-session.sh sets it up)."""

import ctypes
import ctypes.util
import os
import signal
import subprocess
import time
from dataclasses import dataclass


def wait_for(condition, timeout, interval=0.05):
    """Polls condition() until it is true or timeout seconds have passed;
    returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)


def wait_past(since_ns, seconds):
    """Returns once seconds have passed since since_ns (CLOCK_MONOTONIC, as
    time.monotonic_ns() and the recorder's log give it). A check that
    nothing happens looks at this window, started from the event it
    follows."""
    time.sleep(max(0.0, since_ns / 1e9 + seconds - time.monotonic()))


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=20).stdout


def move_pointer(x, y):
    xdotool("mousemove", x, y)


def press_key(name):
    """A key (or chord such as ctrl+a) pressed and released, delivered to
    whatever holds the keyboard focus, like a real keyboard's."""
    xdotool("key", name)


def pointer_location():
    out = xdotool("getmouselocation", "--shell")
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def windows_of(pid, title):
    """Mapped X windows of process pid (by _NET_WM_PID) titled exactly title."""
    try:
        out = xdotool("search", "--all", "--onlyvisible", "--pid", pid, "--name", f"^{title}$")
    except subprocess.CalledProcessError:
        return []
    return [int(w) for w in out.split()]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(window):
    """Asks the window's client to close it, exactly as a window manager does
    for the title bar's close box: a WM_DELETE_WINDOW client message."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_long, ctypes.POINTER(_XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise RuntimeError("cannot open the display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


MODIFIER_KEYS = {"Control_L", "Control_R", "Shift_L", "Shift_R", "Alt_L",
                 "Alt_R", "Super_L", "Super_R", "Meta_L", "Meta_R"}


@dataclass(frozen=True)
class Event:
    kind: str  # "down", "up" or "key"
    x: int
    y: int
    ns: int  # CLOCK_MONOTONIC, the same clock as time.monotonic_ns()
    detail: str  # the button number, or the key's name ("Return", "ctrl+a")


class Recorder:
    """The click recorder (click_recorder.cpp beside this file): another X client
    whose log tells which clicks and keys reached it, where and when."""

    def __init__(self, pid, log, process=None):
        self.pid = pid
        self.log = log
        self._process = process
        self._mark = 0

    @classmethod
    def from_environment(cls):
        """The recorder x-session.sh started for this run."""
        return cls(int(os.environ["PELORIN_RECORDER_PID"]),
                   os.environ["PELORIN_RECORDER_LOG"])

    @classmethod
    def launch(cls, binary, geometry, log, *options):
        with open(log, "w"):
            pass
        process = subprocess.Popen([binary, "--geometry", geometry, "--log", log, *options])
        recorder = cls(process.pid, log, process)
        if not wait_for(lambda: recorder._lines_from(0, "ready"), 10):
            recorder.stop()
            raise RuntimeError(f"the recorder at {geometry} did not get ready")
        return recorder

    def stop(self):
        if self._process is not None:
            self._process.terminate()
            self._process.wait(10)
            self._process = None

    def _lines_from(self, offset, *kinds):
        with open(self.log, "rb") as f:
            f.seek(offset)
            lines = f.read().decode().splitlines()
        return [line.split() for line in lines if line.split()[:1] and line.split()[0] in kinds]

    def clear(self):
        """Later calls see only what arrives from now on."""
        self._mark = os.path.getsize(self.log)

    def events(self, *kinds):
        kinds = kinds or ("down", "up", "key")
        return [Event(f[0], int(f[1]), int(f[2]), int(f[3]), f[4] if len(f) > 4 else "")
                for f in self._lines_from(self._mark, *kinds)]

    def clicks(self):
        return self.events("down", "up")

    def downs(self):
        return self.events("down")

    def keys(self):
        """Names of the keys received, modifiers pressed alone left out."""
        return [e.detail for e in self.events("key") if e.detail not in MODIFIER_KEYS]

    def focus(self):
        """Raises the recorder and gives it the keyboard focus."""
        offset = os.path.getsize(self.log)
        os.kill(self.pid, signal.SIGUSR1)
        answer = wait_for(lambda: self._lines_from(offset, "focus"), 5)
        if not answer or answer[-1][2] != "yes":
            raise AssertionError("the recorder could not take the keyboard focus")


def gaps_ms(events):
    return [(b.ns - a.ns) / 1e6 for a, b in zip(events, events[1:])]


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else 0.0
