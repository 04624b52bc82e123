"""Sway-side helpers for the Wayland tests (run inside scripts/sway-session.sh):
the pointer moved and windows placed through swaymsg, and the Wayland click
recorder (wl_click_recorder.cpp beside this file) started at a known place.
Its log has the Xlib recorder's lines, read with the same Recorder class."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "linux"))
from xharness import Recorder, wait_for  # noqa: E402

SCREEN = (1024, 768)  # HEADLESS-1


def swaymsg(*args, check=True):
    done = subprocess.run(["swaymsg", *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=20)
    if check and done.returncode != 0:
        raise AssertionError(f"swaymsg {' '.join(map(str, args))}: {done.stdout}")
    out = done.stdout
    return json.loads(out) if out.strip().startswith(("[", "{")) else out


def move_pointer(x, y):
    """Puts the seat's pointer on the pixel (x, y) as a user's mouse would:
    the surface under it gets the motion. Aimed at the pixel's centre: sway
    takes the point as a fraction of the layout in single precision, and
    50 on a 768-pixel layout lands at 49.99999 (sway 1.10), in pixel 49."""
    swaymsg("seat", "-", "cursor", "set", x + 0.5, y + 0.5)


def click():
    swaymsg("seat", "-", "cursor", "press", "button1")
    swaymsg("seat", "-", "cursor", "release", "button1")


def views(tree=None):
    """Every window sway shows (app id, process id, rectangle)."""
    tree = tree or swaymsg("-t", "get_tree")
    found = []
    for node in tree.get("nodes", []) + tree.get("floating_nodes", []):
        if node.get("pid"):
            found.append(node)
        found.extend(views(node))
    return found


def window_rect(app_id):
    for v in views():
        if v.get("app_id") == app_id:
            r = v["rect"]
            return r["x"], r["y"], r["width"], r["height"]
    return None


def launch_recorder(binary, log, app_id, x, y, width, height, *options):
    """A recorder of width x height placed at (x, y): its log gives screen
    coordinates once it sits there."""
    recorder = Recorder.launch(binary, f"{width}x{height}+{x}+{y}", log, "--app-id", app_id, *options)
    if not wait_for(lambda: window_rect(app_id), 10):
        recorder.stop()
        raise RuntimeError("the recorder did not show up in sway")
    place(app_id, x, y)
    if not wait_for(lambda: window_rect(app_id) == (x, y, width, height), 10):
        recorder.stop()
        raise RuntimeError(f"the recorder is at {window_rect(app_id)}, not {(x, y, width, height)}")
    return recorder


def place(app_id, x, y):
    """Floats the window of app_id at (x, y) without a frame."""
    swaymsg(f"[app_id=\"{app_id}\"] floating enable, border none, move absolute position {x} {y}")
