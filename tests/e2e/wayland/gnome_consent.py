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
from gi.repository import Atspi, GLib  # noqa: E402

PORTAL_APP = "xdg-desktop-portal-gnome"
# The dialogs' titles (GNOME 43, untranslated: the sessions run with no locale).
TITLES = ("Screen Share", "Remote desktop")
REMOTE_INTERACTION = "Allow remote interaction"
REMEMBER = "Remember this selection"

pyatspi.setTimeout(5000, 15000)
# How often a wait looks again without an event.
POLL_MS = 200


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
    labels = [c.name for c in _children(acc) if c.getRole() == pyatspi.ROLE_LABEL and c.name]
    return labels[0] if labels else (acc.name or "")


def _uncached(app):
    """Makes this process ask the portal afresh each time rather than keep
    what it saw: its dialogs come and go while no loop here hears of it,
    and clearing libatspi's cache over windows gone since crashes it."""
    try:
        app.set_cache_mask(Atspi.Cache.NONE)
    except Exception:
        pass
    return app


def find_dialog():
    """The portal's consent dialog on screen, or None."""
    for app in _children(pyatspi.Registry.getDesktop(0)):
        try:
            if app.name != PORTAL_APP:
                continue
        except Exception:
            continue
        for win in _children(_uncached(app)):
            try:
                if win.name in TITLES and _state(win, pyatspi.STATE_SHOWING):
                    return win
            except Exception:
                pass
    return None


def _wait_events(check, events, timeout):
    """Runs the AT-SPI loop until check() gives something (looked at once at
    the start, at each of `events`, and every POLL_MS for what no event
    announced, such as a title set after the window was mapped); that, or
    None after `timeout` seconds."""
    found = check()
    if found:
        return found
    result = []
    timers = []

    def look(_event=None):
        if not result:
            value = check()
            if value:
                result.append(value)
                pyatspi.Registry.stop()
        return True

    def expired():
        timers.remove(expiry)
        pyatspi.Registry.stop()
        return False

    for name in events:
        pyatspi.Registry.registerEventListener(look, name)
    # Every source made here goes with this wait: a timer left behind would
    # stop the loop of a later wait (the registry's loop is one for all).
    timers.append(GLib.timeout_add(POLL_MS, look))
    expiry = GLib.timeout_add(int(timeout * 1000), expired)
    timers.append(expiry)
    try:
        pyatspi.Registry.start()
    finally:
        for name in events:
            pyatspi.Registry.deregisterEventListener(look, name)
        for timer in timers:
            GLib.source_remove(timer)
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
    """Controls of `role`, a pyatspi.ROLE_*: by number, since the names change
    between AT-SPI versions ("push button" became "button" in 2.56)."""
    return [a for a in _walk(dialog) if a.getRole() == role]


def _press(dialog, words, timeout):
    """Presses the button once it takes presses (GNOME's "Share" does only
    once a monitor is chosen)."""
    def enabled():
        buttons = [b for b in _controls(dialog, pyatspi.ROLE_PUSH_BUTTON) if _label(b).replace("_", "") == words]
        return [b for b in buttons if _state(b, pyatspi.STATE_SENSITIVE)]

    buttons = _wait_events(enabled, ("object:state-changed:sensitive", "object:state-changed:enabled"), timeout)
    if not buttons:
        raise AssertionError(f"no button {words!r} to press in the portal's dialog "
                             f"(buttons: {[_label(b) for b in _controls(dialog, pyatspi.ROLE_PUSH_BUTTON)]})")
    buttons[0].queryAction().doAction(0)


def _tick(dialog, words, on=True):
    boxes = [b for b in _controls(dialog, pyatspi.ROLE_CHECK_BOX) if _label(b) == words]
    if not boxes:
        return False
    box = boxes[0]

    def settled():
        return _state(box, pyatspi.STATE_CHECKED) == on

    if not settled():
        box.queryAction().doAction(0)
        # The dialog reads the box when "Share" is pressed: wait until it took.
        if not _wait_events(settled, ("object:state-changed:checked",), 10):
            raise AssertionError(f"the box {words!r} did not change")
    return True


def _select_monitors(dialog, timeout):
    """Selects every monitor row (GNOME lists one row per monitor, filled in
    once the dialog is up; several can be chosen when the program asked for
    more than one)."""
    def rows():
        lists = _controls(dialog, pyatspi.ROLE_LIST)
        found = [r for r in _children(lists[0]) if r.getRole() == pyatspi.ROLE_LIST_ITEM] if lists else []
        return (lists[0], found) if found else None

    listed = _wait_events(rows, ("object:children-changed:add",), timeout)
    if not listed:
        raise AssertionError("the portal's dialog lists no monitor")
    monitors, found = listed
    selection = monitors.querySelection()
    for i, row in enumerate(found):
        if not _state(row, pyatspi.STATE_SELECTED):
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
        _press(dialog, "Cancel", timeout)
    else:
        _select_monitors(dialog, timeout)
        if how == "remote" and not _tick(dialog, REMOTE_INTERACTION):
            raise AssertionError(f"no {REMOTE_INTERACTION!r} box in the dialog {title!r}")
        if remember:
            _tick(dialog, REMEMBER)
        _press(dialog, "Share", timeout)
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
