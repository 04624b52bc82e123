#!/usr/bin/env python3
"""Answers the consent dialogs of GNOME's desktop portal
(xdg-desktop-portal-gnome) through AT-SPI, as a user would: the screen-share
dialog (pick the monitors, "Share") and the remote-desktop dialog (also tick
"Allow remote interaction"), or refuses them ("Cancel").

The dialog is awaited by its AT-SPI events (it appears on the desktop, it
shows), never by fixed pauses. Needs the accessibility bus of a session
such as scripts/mutter-session.sh gives (GTK_A11Y=atspi for the portal).

As a program:
  gnome_consent.py [--timeout S] [--remember] share|remote|cancel [COUNT]
answers COUNT dialogs (default 1) the same way, one after the other, and
exits 0, or 1 when a dialog did not come in time."""

import argparse
import sys
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning, message=r"Atspi\.")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

PORTAL_APP = "xdg-desktop-portal-gnome"
# The dialogs' titles (GNOME 43, untranslated: the sessions run with no locale).
TITLES = ("Screen Share", "Remote desktop")
REMOTE_INTERACTION = "Allow remote interaction"
REMEMBER = "Remember this selection"

pyatspi.setTimeout(5000, 15000)


def _children(acc):
    try:
        return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c is not None]
    except Exception:  # gone while we looked
        return []


def _walk(acc):
    yield acc
    for child in _children(acc):
        yield from _walk(child)


def _state(acc, state):
    try:
        return acc.getState().contains(state)
    except Exception:
        return False


def _label(acc):
    """A control's visible words: GTK 4 names buttons after their mnemonic
    ("_Share Share"), so the label inside says it better."""
    labels = [c.name for c in _children(acc) if c.getRoleName() == "label" and c.name]
    return labels[0] if labels else (acc.name or "")


def _fresh(acc):
    """Forgets what this process cached about acc: a change that came while
    no listener ran (the dialog was mapped before we listened) would
    otherwise never be seen."""
    try:
        acc.clear_cache()
    except Exception:
        pass
    return acc


def find_dialog():
    """The portal's consent dialog on screen, or None."""
    for app in _children(pyatspi.Registry.getDesktop(0)):
        try:
            if app.name != PORTAL_APP:
                continue
        except Exception:
            continue
        for win in _children(_fresh(app)):
            try:
                if win.name in TITLES and _state(_fresh(win), pyatspi.STATE_SHOWING):
                    return win
            except Exception:
                pass
    return None


def _wait_events(check, events, timeout):
    """Runs the AT-SPI loop until check() gives something at one of
    `events` (or at once); that, or None after `timeout` seconds."""
    found = check()
    if found:
        return found
    result = []

    def on_event(_event):
        value = check()
        if value and not result:
            result.append(value)
            pyatspi.Registry.stop()

    for name in events:
        pyatspi.Registry.registerEventListener(on_event, name)
    # What came between the first look and the listeners.
    GLib.idle_add(lambda: on_event(None) and False)
    GLib.timeout_add(int(timeout * 1000), lambda: pyatspi.Registry.stop() and False)
    try:
        pyatspi.Registry.start()
    finally:
        for name in events:
            pyatspi.Registry.deregisterEventListener(on_event, name)
    return result[0] if result else None


def wait_dialog(timeout):
    """Waits for the dialog by AT-SPI events; the dialog, or None after
    `timeout` seconds."""
    return _wait_events(find_dialog, ("object:children-changed:add", "object:state-changed:showing",
                                      "window:create", "window:activate"), timeout)


def wait_gone(dialog, timeout):
    """Waits until the answered dialog is gone (GTK 4 marks its objects
    defunct as the window goes)."""

    def gone():
        return _state(dialog, pyatspi.STATE_DEFUNCT) or find_dialog() is None

    return bool(_wait_events(gone, ("object:state-changed:defunct", "object:state-changed:showing",
                                    "object:children-changed:remove", "window:destroy"), timeout))


def _controls(dialog, role):
    return [a for a in _walk(dialog) if a.getRoleName() == role]


def _press(dialog, words):
    buttons = [b for b in _controls(dialog, "push button") if _label(b).replace("_", "") == words]
    if not buttons:
        raise AssertionError(f"no button {words!r} in the portal's dialog "
                             f"(buttons: {[_label(b) for b in _controls(dialog, 'push button')]})")
    buttons[0].queryAction().doAction(0)


def _tick(dialog, words, on=True):
    boxes = [b for b in _controls(dialog, "check box") if _label(b) == words]
    if not boxes:
        return False
    box = boxes[0]

    def settled():
        try:
            box.clear_cache()
        except Exception:
            pass
        return _state(box, pyatspi.STATE_CHECKED) == on

    if not settled():
        box.queryAction().doAction(0)
        # The dialog reads the box when "Share" is pressed: wait until it took.
        if not _wait_events(settled, ("object:state-changed:checked",), 10):
            raise AssertionError(f"the box {words!r} did not change")
    return True


def _select_monitors(dialog):
    """Selects every monitor row (GNOME lists one row per monitor; several
    can be chosen when the program asked for more than one)."""
    lists = _controls(dialog, "list")
    if not lists:
        raise AssertionError("no monitor list in the portal's dialog")
    rows = [r for r in _children(lists[0]) if r.getRoleName() == "list item"]
    if not rows:
        raise AssertionError("the portal's dialog lists no monitor")
    selection = lists[0].querySelection()
    for i, row in enumerate(rows):
        if not _state(_fresh(row), pyatspi.STATE_SELECTED):
            selection.selectChild(i)


def answer(how, timeout=30, remember=False):
    """Waits for the next consent dialog and answers it: "share" (every
    monitor), "remote" (the same, with remote interaction allowed) or
    "cancel". Returns the dialog's title; raises AssertionError when no
    dialog came in `timeout` seconds or it did not go away once answered."""
    dialog = wait_dialog(timeout)
    if dialog is None:
        raise AssertionError(f"no consent dialog of the portal within {timeout} s")
    title = dialog.name
    if how == "cancel":
        _press(dialog, "Cancel")
    else:
        _select_monitors(dialog)
        if how == "remote" and not _tick(dialog, REMOTE_INTERACTION):
            raise AssertionError(f"no {REMOTE_INTERACTION!r} box in the dialog {title!r}")
        if remember:
            _tick(dialog, REMEMBER)
        _press(dialog, "Share")
    if not wait_gone(dialog, timeout):
        raise AssertionError(f"the dialog {title!r} stayed after it was answered")
    return title


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--remember", action="store_true")
    parser.add_argument("how", choices=("share", "remote", "cancel"))
    parser.add_argument("count", type=int, nargs="?", default=1)
    args = parser.parse_args(argv)
    for _ in range(args.count):
        try:
            title = answer(args.how, args.timeout, args.remember)
        except AssertionError as error:
            print(f"gnome_consent: {error}", file=sys.stderr)
            return 1
        print(f"answered {title!r}: {args.how}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
