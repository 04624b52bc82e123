"""Keys typed and the pointer moved as a user's keyboard and mouse do, on a
desktop that takes input only through its portals: a RemoteDesktop session
of the test's own. KDE Plasma grants it without a dialog to a program that
is not sandboxed; GNOME asks (answer its dialog with gnome_consent.py from
another process: this one waits for the portal's answer). The compositor
sees this input as it sees a real keyboard's and mouse's: its global
shortcuts take their keys, the rest go to the window with the focus; the
pointer moves over every window.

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


class PortalInput:
    """devices: KEYBOARD and/or POINTER. A pointer is moved to absolute
    points on the monitors' streams, so it comes with a screen cast of every
    monitor (nothing is read from it). `timeout` bounds each step, the
    user's answer to a dialog included."""

    def __init__(self, devices=KEYBOARD, timeout=20):
        self.timeout = timeout
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        token = self._token()
        results = self._request("CreateSession", GLib.Variant("(a{sv})", ({
            "session_handle_token": GLib.Variant("s", token),
            "handle_token": GLib.Variant("s", self._token())},)))
        self.session = results["session_handle"]
        self._request("SelectDevices", GLib.Variant("(oa{sv})", (self.session, {
            "types": GLib.Variant("u", devices), "handle_token": GLib.Variant("s", self._token())})))
        if devices & POINTER:
            self._request("SelectSources", GLib.Variant("(oa{sv})", (self.session, {
                "types": GLib.Variant("u", MONITOR), "multiple": GLib.Variant("b", True),
                "handle_token": GLib.Variant("s", self._token())})), SCREEN_CAST)
        results = self._request("Start", GLib.Variant("(osa{sv})", (self.session, "", {
            "handle_token": GLib.Variant("s", self._token())})))
        if results.get("devices", 0) & devices != devices:
            raise RuntimeError(f"the portal gave not every device asked for: {results}")
        # (node, x, y, width, height) of each monitor's stream.
        self.streams = [(node, *props["position"], *props["size"]) for node, props in results.get("streams", [])]

    def _token(self):
        return f"kb{os.getpid()}_{next(_tokens)}"

    def _request(self, method, parameters, interface=REMOTE_DESKTOP):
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
            raise RuntimeError(f"{method}: the portal answered {answer or 'nothing'}")
        return answer["results"]

    def _key(self, name, down):
        self.bus.call_sync(PORTAL, PATH, REMOTE_DESKTOP, "NotifyKeyboardKeysym",
                           GLib.Variant("(oa{sv}iu)", (self.session, {}, KEYSYMS[name], 1 if down else 0)),
                           None, Gio.DBusCallFlags.NONE, self.timeout * 1000, None)

    def press(self, chord):
        """A key or chord ("Return", "ctrl+a") pressed and released."""
        parts = chord.split("+")
        mods = ["Control_L" for p in parts[:-1] if p == "ctrl"]
        for m in mods:
            self._key(m, True)
        self._key(parts[-1], True)
        self._key(parts[-1], False)
        for m in reversed(mods):
            self._key(m, False)

    def _call(self, method, signature, *args):
        self.bus.call_sync(PORTAL, PATH, REMOTE_DESKTOP, method, GLib.Variant(signature, (self.session, {}, *args)),
                           None, Gio.DBusCallFlags.NONE, self.timeout * 1000, None)

    def move_to(self, x, y):
        """The pointer to (x, y) on the desktop."""
        for node, left, top, width, height in self.streams:
            if left <= x < left + width and top <= y < top + height:
                self._call("NotifyPointerMotionAbsolute", "(oa{sv}udd)", node, float(x - left), float(y - top))
                return
        raise ValueError(f"({x}, {y}) is on no monitor of {self.streams}")

    def click(self):
        """A left click where the pointer is."""
        self._call("NotifyPointerButton", "(oa{sv}iu)", BTN_LEFT, 1)
        self._call("NotifyPointerButton", "(oa{sv}iu)", BTN_LEFT, 0)

    def close(self):
        self.bus.call_sync(PORTAL, self.session, "org.freedesktop.portal.Session", "Close", None, None,
                           Gio.DBusCallFlags.NONE, self.timeout * 1000, None)


class PortalKeyboard(PortalInput):
    def __init__(self, timeout=20):
        super().__init__(KEYBOARD, timeout)
