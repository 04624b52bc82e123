"""What the GNOME suite reads of the session from outside the program: who
owns a name on the session bus, and which keys GNOME Shell holds for
programs.

GNOME 48's GlobalShortcuts portal (xdg-desktop-portal-gnome) has the shell
take a program's keys with org.gnome.Shell.GrabAccelerators and give them
back with UngrabAccelerators, or all of a caller's at once when the caller
leaves the bus. ShellGrabs follows those calls as a bus monitor
(dbus-monitor) sees them, so a test can wait until a key is a program's
instead of trying the key.

Runs with Debian's /usr/bin/python3 (PyGObject's Gio)."""

import subprocess
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SHELL = "org.gnome.Shell"


def bus_owner_pid(name):
    """The pid of the process that owns `name` on the session bus, or None."""
    out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                          f"string:{name}"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if out.returncode != 0:
        return None
    words = out.stdout.split()
    return int(words[-1]) if words and words[-1].isdigit() else None


def accelerator_key(accelerator):
    """A GTK accelerator ("<Control>a", "<ctrl>A", "Return") as a chord of
    the tests ("ctrl+a", "Return")."""
    mods, rest = [], accelerator
    while rest.startswith("<") and ">" in rest:
        mod, rest = rest[1:rest.index(">")].lower(), rest[rest.index(">") + 1:]
        mods.append("ctrl" if mod in ("control", "ctrl", "primary") else mod)
    key = rest.lower() if len(rest) == 1 else rest
    return "+".join(sorted(mods) + [key])


class ShellGrabs:
    """The keys GNOME Shell holds for programs, from now on (a grab made
    before this was made is not seen), read from dbus-monitor's copies of
    the messages, each parsed whole by GDBus."""

    def __init__(self):
        self._lock = threading.Lock()
        self._calls = {}  # (sender, serial): ("grab", [accelerators]) or ("ungrab", [ids])
        self._held = {}  # action id: (grabber, chord)
        shell = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", f"string:{SHELL}"],
                               stdout=subprocess.PIPE, text=True, check=True).stdout.strip()
        rules = [f"type='method_call',interface='{SHELL}',member='GrabAccelerators'",
                 f"type='method_call',interface='{SHELL}',member='UngrabAccelerators'",
                 f"type='method_return',sender='{shell}'",
                 "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'"]
        self._monitor = subprocess.Popen(["dbus-monitor", "--session", "--binary", *rules], stdout=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        stream = self._monitor.stdout
        while True:
            head = stream.read(16)
            if len(head) < 16:
                return
            rest = stream.read(Gio.DBusMessage.bytes_needed(head) - 16)
            try:
                message = Gio.DBusMessage.new_from_blob(head + rest, Gio.DBusCapabilityFlags.UNIX_FD_PASSING)
            except GLib.Error:
                continue
            self._seen(message)

    def _seen(self, message):
        kind = message.get_message_type()
        body = message.get_body()
        if body is None:
            return
        with self._lock:
            if kind == Gio.DBusMessageType.METHOD_CALL:
                key = (message.get_sender(), message.get_serial())
                if message.get_member() == "GrabAccelerators":
                    self._calls[key] = ("grab", [accelerator for accelerator, _mode, _flags in body.unpack()[0]])
                elif message.get_member() == "UngrabAccelerators":
                    self._calls[key] = ("ungrab", list(body.unpack()[0]))
            elif kind == Gio.DBusMessageType.METHOD_RETURN:
                call = self._calls.pop((message.get_destination(), message.get_reply_serial()), None)
                if call and call[0] == "grab":
                    for accelerator, action in zip(call[1], body.unpack()[0]):
                        if action:  # 0: the shell refused the key
                            self._held[action] = (message.get_destination(), accelerator_key(accelerator))
                elif call and call[0] == "ungrab":
                    for action in call[1]:
                        self._held.pop(action, None)
            elif kind == Gio.DBusMessageType.SIGNAL and message.get_member() == "NameOwnerChanged":
                name, _old, new = body.unpack()
                if name.startswith(":") and not new:
                    # The shell gives back every key of a caller that left.
                    for action in [a for a, (grabber, _) in self._held.items() if grabber == name]:
                        del self._held[action]

    def holds(self, chord):
        """Whether the shell holds `chord` ("Return", "ctrl+a") for a program."""
        with self._lock:
            return any(held == chord for _grabber, held in self._held.values())

    def held(self):
        with self._lock:
            return sorted(chord for _grabber, chord in self._held.values())

    def close(self):
        self._monitor.terminate()
        self._monitor.wait()
