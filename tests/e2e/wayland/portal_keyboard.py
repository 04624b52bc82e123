"""Keys typed as a user's keyboard types them, and the pointer moved and
clicked as a mouse does it, on a desktop that takes input only through
its portals: RemoteDesktop sessions of the test's own. KDE Plasma grants
them without a dialog to a program that is not sandboxed; GNOME asks
(answer its dialog with gnome_consent.py from another process, as this
one waits for the portal's answer; give a `timeout` that leaves time for
it). The compositor sees these keys as it sees a real keyboard's: its
global shortcuts take theirs, the rest go to the window with the focus.

Runs with Debian's /usr/bin/python3 (PyGObject's Gio)."""

import itertools
import os

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
SCREEN_CAST = "org.freedesktop.portal.ScreenCast"
KEYBOARD = 1
POINTER = 2
MONITOR = 1
BTN_LEFT = 0x110

# X keysyms of the keys the tests type.
KEYSYMS = {"Return": 0xFF0D, "Control_L": 0xFFE3, "a": 0x61, "x": 0x78}

_tokens = itertools.count(1)


class PortalRefused(RuntimeError):
    """A request of the test's own that the portal answered with other than
    success: `code` 1 the user refused, 2 the backend failed."""

    def __init__(self, method, answer):
        super().__init__(f"{method}: the portal answered {answer or 'nothing'}")
        self.code = answer.get("code")


class _PortalInput:
    """A RemoteDesktop session of the test's own with `devices`; with the
    pointer, the monitor's screen-cast stream too (absolute motion is given
    in a stream's coordinates)."""

    def __init__(self, devices, timeout=20):
        self.timeout = timeout
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        token = self._token()
        results = self._request(REMOTE_DESKTOP, "CreateSession", GLib.Variant("(a{sv})", ({
            "session_handle_token": GLib.Variant("s", token),
            "handle_token": GLib.Variant("s", self._token())},)))
        self.session = results["session_handle"]
        self._request(REMOTE_DESKTOP, "SelectDevices", GLib.Variant("(oa{sv})", (self.session, {
            "types": GLib.Variant("u", devices), "handle_token": GLib.Variant("s", self._token())})))
        if devices & POINTER:
            self._request(SCREEN_CAST, "SelectSources", GLib.Variant("(oa{sv})", (self.session, {
                "types": GLib.Variant("u", MONITOR), "handle_token": GLib.Variant("s", self._token())})))
        results = self._request(REMOTE_DESKTOP, "Start", GLib.Variant("(osa{sv})", (self.session, "", {
            "handle_token": GLib.Variant("s", self._token())})))
        if results.get("devices", 0) & devices != devices:
            raise RuntimeError(f"the portal gave fewer devices than asked: {results}")
        self.streams = [node for node, _props in results.get("streams", [])]

    def _token(self):
        return f"kb{os.getpid()}_{next(_tokens)}"

    def _request(self, interface, method, parameters):
        token = parameters.unpack()[-1]["handle_token"]
        path = f"{PATH}/request/{self.sender}/{token}"
        loop = GLib.MainLoop()
        answer = {}

        def on_response(_bus, _sender, _path, _iface, _signal, params):
            answer["code"], answer["results"] = params.unpack()
            loop.quit()

        sub = self.bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Request", "Response", path, None,
                                        Gio.DBusSignalFlags.NONE, on_response)
        try:
            self.bus.call_sync(PORTAL, PATH, interface, method, parameters, None,
                               Gio.DBusCallFlags.NONE, self.timeout * 1000, None)
            GLib.timeout_add_seconds(self.timeout, loop.quit)
            if "code" not in answer:
                loop.run()
        finally:
            self.bus.signal_unsubscribe(sub)
        if answer.get("code") != 0:
            raise PortalRefused(method, answer)
        return answer["results"]

    def _notify(self, method, signature, *args):
        self.bus.call_sync(PORTAL, PATH, REMOTE_DESKTOP, method, GLib.Variant(signature, (self.session, {}, *args)),
                           None, Gio.DBusCallFlags.NONE, self.timeout * 1000, None)

    def close(self):
        self.bus.call_sync(PORTAL, self.session, "org.freedesktop.portal.Session", "Close", None, None,
                           Gio.DBusCallFlags.NONE, self.timeout * 1000, None)

    def _key(self, name, down):
        self._notify("NotifyKeyboardKeysym", "(oa{sv}iu)", KEYSYMS[name], 1 if down else 0)

    def press(self, chord):
        """A key or chord ("Return", "ctrl+a") pressed and released (a
        session with the keyboard)."""
        parts = chord.split("+")
        mods = ["Control_L" for p in parts[:-1] if p == "ctrl"]
        for m in mods:
            self._key(m, True)
        self._key(parts[-1], True)
        self._key(parts[-1], False)
        for m in reversed(mods):
            self._key(m, False)

    def move_to(self, x, y):
        """The pointer to x, y of the desktop of one monitor, whose stream
        starts at the desktop's origin (a session with the pointer). The
        motion goes twice: GNOME 48 takes a new session's first motion as
        where the pointer starts, and gives the pointer to the window under
        it only at the next one."""
        for _ in range(2):
            self._notify("NotifyPointerMotionAbsolute", "(oa{sv}udd)", self.streams[0], float(x), float(y))

    def click(self):
        """A left click where the pointer is (a session with the pointer)."""
        self._notify("NotifyPointerButton", "(oa{sv}iu)", BTN_LEFT, 1)
        self._notify("NotifyPointerButton", "(oa{sv}iu)", BTN_LEFT, 0)


class PortalKeyboard(_PortalInput):
    def __init__(self, timeout=20):
        super().__init__(KEYBOARD, timeout)


class PortalPointer(_PortalInput):
    """The pointer, moved as a mouse moves it, on a desktop of one monitor;
    with `keyboard`, the keyboard too (one session, one consent)."""

    def __init__(self, timeout=20, keyboard=False):
        super().__init__(POINTER | (KEYBOARD if keyboard else 0), timeout)
        if len(self.streams) != 1:
            raise RuntimeError(f"{len(self.streams)} monitor streams; the pointer is moved on one monitor only")
