#!/usr/bin/env python3
"""Screen points of the launcher's controls, from the skin inside bt.dat, for driving the real window.

usage: skin_points.py BT_DAT WINDOW_X WINDOW_Y NAME...
NAME is a control of the main window (EnterGameBtn), of the update strip (update:ServerBtn) or a row of
the server popup (row:K of N rows). Prints "x y" per name: the centre of the control on the screen.
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

# Where the update strip lies on the main window (the Full layout variant, used on large screens).
UPDATE_OFFSET = (106, 580)
POPUP_X = 566
ROW = 27


def control(xml, name):
    for el in ET.fromstring(xml).iter():
        if el.get("name") == name:
            x, y, w, h = (int(v) for v in el.get("pos").split(","))
            return x, y, w, h
    raise SystemExit(f"no control {name}")


def main():
    bt, wx, wy = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with zipfile.ZipFile(bt) as z:
        main_xml = z.read("launcherSkin.xml")
        strip_xml = z.read("server.xml")
        popup_xml = z.read("serverList.xml")
    for name in sys.argv[4:]:
        if name.startswith("update:"):
            x, y, w, h = control(strip_xml, name.split(":", 1)[1])
            print(wx + UPDATE_OFFSET[0] + x + w // 2, wy + UPDATE_OFFSET[1] + y + h // 2)
        elif name.startswith("row:"):
            k, n = (int(v) for v in name.split(":", 1)[1].split("of"))
            shown = min(n, 5)
            top = wy + UPDATE_OFFSET[1] + 46 - (ROW * shown + 4)
            lx, ly, lw, lh = control(popup_xml, "domainlist")
            print(wx + POPUP_X + lx + lw // 2, top + ly + ROW * k + ROW // 2)
        else:
            x, y, w, h = control(main_xml, name)
            print(wx + x + w // 2, wy + y + h // 2)


main()
