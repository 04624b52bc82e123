#!/usr/bin/env python3
"""Answers GNOME's dialogs that ask the user to let a program in, through
AT-SPI, as a user would: the desktop portal's (xdg-desktop-portal-gnome)
screen-share dialog (pick the monitors, "Share") and remote-desktop dialog
(also allow remote interaction), or refuses them ("Cancel"); and the
dialog of Settings' shortcut provider that adds a program's keyboard
shortcuts ("Add", GNOME 48). GNOME 43's and GNOME 48's dialogs differ in
titles, capitals and controls (43 lists the monitors as rows, 48 shows
them as toggle buttons and remote interaction as a switch row): both are
known here.

The dialog is awaited by its AT-SPI events (it appears on the desktop, it
shows), never by fixed pauses. Needs the accessibility bus of a session
such as scripts/mutter-session.sh gives (GTK_A11Y=atspi for the portal).

As a program:
  gnome_consent.py [--timeout S] [--remember] [--every] [--only consent|share|remote|keys] share|remote|add|cancel [COUNT]
answers COUNT dialogs (default 1) the same way, one after the other, and
exits 0, or 1 when a dialog did not come in time; with --every, each one
that comes, until it is ended.
  gnome_consent.py [--only consent|share|remote|keys] shown
exits 0 when such a dialog is on screen, 1 when none is. Each run is a
process of its own, as a user's look is: the portal's backend comes and
goes (GNOME 43's leaves the bus once a program with sessions ended; the
bus starts it again), and a process that keeps AT-SPI's view between
looks may not see the new one."""

import argparse
import sys
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning, message=r"Atspi\.")
import pyatspi  # noqa: E402
from gi.repository import Atspi, GLib  # noqa: E402

# The dialogs' titles, GNOME 43's and 48's (untranslated: the sessions run
# with no locale), by what they ask.
SHARE_TITLES = ("Screen Share", "Share Screen")
REMOTE_TITLES = ("Remote desktop", "Remote Desktop")
SHORTCUTS_TITLES = ("Add Keyboard Shortcuts",)
TITLES = SHARE_TITLES + REMOTE_TITLES + SHORTCUTS_TITLES
# Control labels, compared without regard to case ("Allow remote
# interaction" in 43, "Allow Remote Interaction" in 48).
REMOTE_INTERACTION = "allow remote interaction"
REMEMBER = "remember this selection"
# The programs whose windows these are: the portal's backend and Settings'
# shortcut provider (no other program is looked into: the shell answers
# AT-SPI slowly, and programs that come and go are best left alone).
DIALOG_APPS = ("xdg-desktop-portal-gnome", "gnome-control-center-global-shortcuts-provider")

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


def _shown():
    """The windows the dialogs' programs have, for a message."""
    shown = {}
    for app in _children(pyatspi.Registry.getDesktop(0)):
        try:
            if app.name in DIALOG_APPS:
                shown[app.name] = [(w.name, _state(w, pyatspi.STATE_SHOWING)) for w in _children(_uncached(app))]
        except Exception:
            pass
    return shown


def find_dialog(titles=TITLES):
    """One of these dialogs on screen (by default any of them), or None."""
    for app in _children(pyatspi.Registry.getDesktop(0)):
        try:
            if app.name not in DIALOG_APPS:
                continue
        except Exception:
            continue
        for win in _children(_uncached(app)):
            try:
                if win.name in titles and _state(win, pyatspi.STATE_SHOWING):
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


def wait_dialog(timeout, titles=TITLES):
    """Waits for the dialog by AT-SPI events; the dialog, or None after
    `timeout` seconds."""
    return _wait_events(lambda: find_dialog(titles), ("object:children-changed:add", "object:state-changed:showing",
                                                      "window:create", "window:activate"), timeout)


def wait_gone(dialog, timeout):
    """Waits until the answered dialog is gone (GTK 4 marks its objects
    defunct as the window goes; a dialog that went no longer answers)."""

    def gone():
        return not _state(dialog, pyatspi.STATE_SHOWING)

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


def _actions(acc):
    """How many actions acc has (GNOME 48's switch row takes none: the
    switch inside it does)."""
    try:
        return acc.queryAction().nActions
    except Exception:
        return 0


def _tick(dialog, words, on=True):
    """Sets the box labelled `words` (any case): a check box in GNOME 43, the
    switch of a switch row in 48 (both check boxes to AT-SPI); False when
    there is none."""
    boxes = [b for b in _controls(dialog, pyatspi.ROLE_CHECK_BOX) if _label(b).replace("_", "").lower() == words]
    if not boxes:
        return False
    # The one that takes the press (48's row does not, its switch does).
    box = ([b for b in boxes if _actions(b)] or boxes)[0]

    def settled():
        return _state(box, pyatspi.STATE_CHECKED) == on

    if not settled():
        box.queryAction().doAction(0)
        # The dialog reads the box when "Share" is pressed: wait until it took.
        if not _wait_events(settled, ("object:state-changed:checked",), 10):
            raise AssertionError(f"the box {words!r} did not change")
    return True


def _select_monitors(dialog, timeout):
    """Selects every monitor: GNOME 43 lists one row per monitor, GNOME 48
    shows one toggle button per monitor, both filled in once the dialog is
    up; several can be chosen when the program asked for more than one."""
    def rows():
        lists = [a for a in _controls(dialog, pyatspi.ROLE_LIST)
                 if any(r.getRole() == pyatspi.ROLE_LIST_ITEM for r in _children(a))]
        if lists:
            return ("rows", lists[0], [r for r in _children(lists[0]) if r.getRole() == pyatspi.ROLE_LIST_ITEM])
        toggles = _controls(dialog, pyatspi.ROLE_TOGGLE_BUTTON)
        return ("toggles", None, toggles) if toggles else None

    listed = _wait_events(rows, ("object:children-changed:add",), timeout)
    if not listed:
        raise AssertionError("the portal's dialog shows no monitor")
    kind, monitors, found = listed
    if kind == "rows":
        selection = monitors.querySelection()
        for i, row in enumerate(found):
            if not _state(row, pyatspi.STATE_SELECTED):
                selection.selectChild(i)
        return
    for toggle in found:
        def chosen(toggle=toggle):
            return _state(toggle, pyatspi.STATE_PRESSED) or _state(toggle, pyatspi.STATE_CHECKED)

        if not chosen():
            toggle.queryAction().doAction(0)
            if not _wait_events(chosen, ("object:state-changed:pressed", "object:state-changed:checked"), 10):
                raise AssertionError(f"the monitor {_label(toggle)!r} was not chosen")


def answer(how, timeout=30, remember=False, titles=None):
    """Waits for the next dialog and answers it: "share" (every monitor),
    "remote" (the same, with remote interaction allowed), "add" (the
    keyboard shortcuts a program asks for) or "cancel" (any of them, or
    one with a title of `titles`). Returns the dialog's title; raises AssertionError when no such dialog
    came in `timeout` seconds, or it did not go away once answered."""
    titles = titles or {"share": SHARE_TITLES + REMOTE_TITLES, "remote": SHARE_TITLES + REMOTE_TITLES,
                        "add": SHORTCUTS_TITLES}.get(how, TITLES)
    dialog = wait_dialog(timeout, titles)
    if dialog is None:
        raise AssertionError(f"no dialog {' or '.join(map(repr, titles))} within {timeout} s "
                             f"(the dialogs' programs show {_shown()})")
    title = dialog.name
    if how == "cancel":
        _press(dialog, "Cancel", timeout)
    elif how == "add":
        _press(dialog, "Add", timeout)
    else:
        _select_monitors(dialog, timeout)
        if how == "remote" and not _tick(dialog, REMOTE_INTERACTION):
            raise AssertionError(f"no {REMOTE_INTERACTION!r} box in the dialog {title!r}")
        # GNOME 48 ticks it itself where the program asks for a grant that
        # lasts (and its check button takes no action through AT-SPI).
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
    parser.add_argument("--every", action="store_true",
                        help="answer every such dialog, as it comes, until ended (SIGTERM)")
    parser.add_argument("--only", choices=("consent", "share", "remote", "keys"),
                        help="only the portal's consent dialogs (share: those to share the screen, remote: those "
                             "for a remote desktop), or only Settings' dialog for the keys")
    parser.add_argument("how", choices=("share", "remote", "add", "cancel", "shown"),
                        help="shown: exit 0 when such a dialog is on screen, 1 when none is")
    parser.add_argument("count", type=int, nargs="?", default=1)
    args = parser.parse_args(argv)
    titles = {"consent": SHARE_TITLES + REMOTE_TITLES, "share": SHARE_TITLES, "remote": REMOTE_TITLES,
              "keys": SHORTCUTS_TITLES}.get(args.only)
    if args.how == "shown":
        return 0 if find_dialog(titles or TITLES) else 1
    answered = 0
    while args.every or answered < args.count:
        try:
            title = answer(args.how, args.timeout, args.remember, titles)
        except AssertionError as error:
            if args.every:
                continue
            print(f"gnome_consent: {error}", file=sys.stderr)
            return 1
        answered += 1
        print(f"answered {title!r}: {args.how}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
