#!/usr/bin/env python3
"""Screen points of the launcher's controls, from the skin inside bt.dat, for driving the real window.

usage: skin_points.py BT_DAT WINDOW_X WINDOW_Y NAME...
NAME is a control of the main window (EnterGameBtn), of the update strip (update:ServerBtn), of the
settings window (settings:OkBtn) or a row of the server popup (row:K of N rows). Prints "x y" per name:
the centre of the control on the screen, or with "@DX,DY" after the name the point that far from the
control's top-left corner.
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

# Where the update strip lies on the main window (the Full layout variant, used on large screens).
UPDATE_OFFSET = (106, 580)
POPUP_X = 566
ROW = 27
# Where the settings backdrop lies; the settings window is centred on it.
BACKDROP_OFFSET = (190, 200)


def control(xml, name):
    for el in ET.fromstring(xml).iter():
        if el.get("name") == name:
            x, y, w, h = (int(v) for v in el.get("pos").split(","))
            return x, y, w, h
    raise SystemExit(f"no control {name}")


def size(xml):
    w, h = (int(v) for v in ET.fromstring(xml).get("size").split(","))
    return w, h


def point(x, y, w, h, at):
    """The centre of a control, or the point at (dx, dy) from its corner."""
    if at is None:
        return x + w // 2, y + h // 2
    return x + at[0], y + at[1]


def main():
    bt, wx, wy = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with zipfile.ZipFile(bt) as z:
        main_xml = z.read("launcherSkin.xml")
        strip_xml = z.read("server.xml")
        popup_xml = z.read("serverList.xml")
        backdrop_xml = z.read("backGround.xml")
        settings_xml = z.read("setting.xml")
    for name in sys.argv[4:]:
        at = None
        if "@" in name:
            name, offset = name.split("@", 1)
            at = tuple(int(v) for v in offset.split(","))
        if name.startswith("update:"):
            px, py = point(*control(strip_xml, name.split(":", 1)[1]), at)
            print(wx + UPDATE_OFFSET[0] + px, wy + UPDATE_OFFSET[1] + py)
        elif name.startswith("settings:"):
            bw, bh = size(backdrop_xml)
            sw, sh = size(settings_xml)
            left = wx + BACKDROP_OFFSET[0] + (bw - sw) // 2
            top = wy + BACKDROP_OFFSET[1] + (bh - sh) // 2
            px, py = point(*control(settings_xml, name.split(":", 1)[1]), at)
            print(left + px, top + py)
        elif name.startswith("row:"):
            k, n = (int(v) for v in name.split(":", 1)[1].split("of"))
            shown = min(n, 5)
            top = wy + UPDATE_OFFSET[1] + 46 - (ROW * shown + 4)
            lx, ly, lw, lh = control(popup_xml, "domainlist")
            print(wx + POPUP_X + lx + lw // 2, top + ly + ROW * k + ROW // 2)
        else:
            px, py = point(*control(main_xml, name), at)
            print(wx + px, wy + py)


main()
