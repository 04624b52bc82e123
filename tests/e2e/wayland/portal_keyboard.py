"""Keys typed as a user's keyboard types them, on a desktop that takes
input only through its portals (KDE Plasma): a RemoteDesktop session of
the test's own with the keyboard, granted without a dialog to a program
that is not sandboxed. The compositor sees these keys as it sees a real
keyboard's: its global shortcuts take theirs, the rest go to the window
with the focus.

Runs with Debian's /usr/bin/python3 (PyGObject's Gio)."""

import itertools
import os

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop"
KEYBOARD = 1

# X keysyms of the keys the tests type.
KEYSYMS = {"Return": 0xFF0D, "Control_L": 0xFFE3, "a": 0x61, "x": 0x78}

_tokens = itertools.count(1)


class PortalKeyboard:
    def __init__(self, timeout=20):
        self.timeout = timeout
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")
        token = self._token()
        results = self._request("CreateSession", GLib.Variant("(a{sv})", ({
            "session_handle_token": GLib.Variant("s", token),
            "handle_token": GLib.Variant("s", self._token())},)))
        self.session = results["session_handle"]
        self._request("SelectDevices", GLib.Variant("(oa{sv})", (self.session, {
            "types": GLib.Variant("u", KEYBOARD), "handle_token": GLib.Variant("s", self._token())})))
        results = self._request("Start", GLib.Variant("(osa{sv})", (self.session, "", {
            "handle_token": GLib.Variant("s", self._token())})))
        if not results.get("devices", 0) & KEYBOARD:
            raise RuntimeError(f"the portal gave no keyboard: {results}")

    def _token(self):
        return f"kb{os.getpid()}_{next(_tokens)}"

    def _request(self, method, parameters):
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
            self.bus.call_sync(PORTAL, PATH, REMOTE_DESKTOP, method, parameters, None,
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

    def close(self):
        self.bus.call_sync(PORTAL, self.session, "org.freedesktop.portal.Session", "Close", None, None,
                           Gio.DBusCallFlags.NONE, self.timeout * 1000, None)
