"""The window's layout with each font a user may have: the fonts the package
recommends (WenQuanYi Micro Hei, Noto Sans CJK), DejaVu alone, and at 150 %.
Every control is read through AT-SPI as it is on screen: no two controls
overlap, none sticks out of the frame or page that holds it, and every text
(labels, fields, status bar) lies whole inside its control. Each case runs
the real pelorin with a private fontconfig that lists only its fonts'
folders, and saves a picture of both pages in the work folder
(<case>-settings.png, <case>-about.png)."""

import os
import subprocess
import sys
import unittest

import pyatspi

from e2e_case import SOON, WORKDIR, PelorinCase
from pelorin_driver import _walk
from xharness import wait_for

FONTCONFIG_ONLY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/fontconfig-only.sh")
DEJAVU = "/usr/share/fonts/truetype/dejavu"
WQY = "/usr/share/fonts/truetype/wqy"
NOTO_CJK = "/usr/share/fonts/opentype/noto"

# name, font folders, GDK_DPI_SCALE, whether texts in Chinese are checked
# (DejaVu has no Chinese glyphs: only the Latin texts must be right there).
CASES = (
    ("wqy-microhei", (DEJAVU, WQY), "1", True),
    ("wqy-microhei-150", (DEJAVU, WQY), "1.5", True),
    ("noto-cjk", (DEJAVU, NOTO_CJK), "1", True),
    ("noto-cjk-150", (DEJAVU, NOTO_CJK), "1.5", True),
    ("dejavu", (DEJAVU,), "1", False),
    ("dejavu-150", (DEJAVU,), "1.5", False),
)

# What a user reads or types into; containers are checked as holders.
LEAVES = (pyatspi.ROLE_LABEL, pyatspi.ROLE_TEXT, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON,
          pyatspi.ROLE_IMAGE, pyatspi.ROLE_STATUS_BAR)
HOLDERS = (pyatspi.ROLE_FRAME, pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER, pyatspi.ROLE_PAGE_TAB_LIST)


def fontconfig(workdir, name, folders):
    """A fontconfig file that finds only the fonts in folders."""
    path = os.path.join(workdir, f"fonts-{name}.conf")
    subprocess.run([FONTCONFIG_ONLY, path, *folders], check=True)
    return path


def latin(text):
    return all(ord(ch) < 0x2E80 for ch in text)


class Box:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h

    def __repr__(self):
        return f"{self.w}x{self.h}+{self.x}+{self.y}"

    def overlaps(self, o):
        return self.x < o.x + o.w and o.x < self.x + self.w and self.y < o.y + o.h and o.y < self.y + self.h

    def holds(self, o):
        return self.x <= o.x and self.y <= o.y and o.x + o.w <= self.x + self.w and o.y + o.h <= self.y + self.h


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return Box(e.x, e.y, e.width, e.height)


def text_of(acc):
    """The accessible's text and the box its glyphs take, or ("", None)."""
    try:
        t = acc.queryText()
    except NotImplementedError:
        return "", None
    n = t.characterCount
    if n <= 0:
        return "", None
    x, y, w, h = t.getRangeExtents(0, n, pyatspi.DESKTOP_COORDS)
    return t.getText(0, -1), Box(x, y, w, h)


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


class Item:
    """One control on screen: what it is, where, its text and the holders
    around it."""

    def __init__(self, acc, holders):
        self.name = acc.get_accessible_id() or f"{acc.getRoleName()} {acc.name!r}"
        self.box = extents(acc)
        self.text, self.glyphs = text_of(acc)
        if not self.text:
            self.text = acc.name or ""
        self.holders = holders

    def __repr__(self):
        return f"{self.name} {self.box} {self.text!r}"


def shown_items(frame):
    items = []

    def visit(acc, holders):
        if not showing(acc):
            return
        role = acc.getRole()
        if role in LEAVES:
            items.append(Item(acc, holders))
            return
        inner = holders + [(acc.get_accessible_id() or acc.getRoleName(), extents(acc))] if role in HOLDERS else holders
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                visit(child, inner)

    visit(frame, [])
    return items


def layout_faults(items, chinese):
    """Every overlap, control outside its holder and text outside its
    control, in words."""
    faults = []
    judged = [i for i in items if chinese or latin(i.text)]
    for item in judged:
        for holder, box in item.holders:
            if not box.holds(item.box):
                faults.append(f"{item} sticks out of {holder} {box}")
        if item.glyphs is not None and not item.box.holds(item.glyphs):
            faults.append(f"{item}: its text takes {item.glyphs}, more than the control")
    for n, a in enumerate(judged):
        for b in judged[n + 1:]:
            if a.box.overlaps(b.box):
                faults.append(f"{a} overlaps {b}")
    return faults


class LayoutTest(PelorinCase):
    LOG_PREFIX = "layout"

    def check_case(self, name, folders, scale, chinese):
        env = dict(os.environ, FONTCONFIG_FILE=fontconfig(WORKDIR, name, folders), GDK_DPI_SCALE=scale)
        p = self.start(env)
        for page, tab, group in (("settings", "TabSheet1", "GroupBox1"), ("about", "TabSheet3", "GroupBox2")):
            with self.subTest(page=page):
                if not showing(p.control(group)):
                    p.click(tab)
                self.assertTrue(wait_for(lambda: showing(p.control(group)), SOON), f"the {page} page did not show")
                items = shown_items(p.frame)
                names = {i.name for i in items}
                self.assertIn("Button3", names, f"the window's controls were not found: {items}")
                faults = layout_faults(items, chinese)
                self.screenshot(p, f"{name}-{page}.png")
                self.assertEqual(faults, [], f"{name}, {page} page")
        self.end(p)

    def screenshot(self, p, file):
        x, y, w, h = p.window_geometry()
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                        os.path.join(WORKDIR, file)], check=False)


def add_cases():
    for name, folders, scale, chinese in CASES:
        def test(self, name=name, folders=folders, scale=scale, chinese=chinese):
            self.check_case(name, folders, scale, chinese)
        setattr(LayoutTest, "test_" + name.replace("-", "_"), test)


add_cases()

if __name__ == "__main__":
    missing = [d for _, folders, _, _ in CASES for d in folders if not os.path.isdir(d)]
    if missing:
        sys.exit(f"fonts missing (scripts/install-deps.sh test): {sorted(set(missing))}")
    unittest.main()
