#!/usr/bin/env python3
"""Checks of what the launcher shows, on pictures of the screen (PPM files, as first_frame and
ImageMagick's import write them) and the skin inside bt.dat. Each command prints what it measured and
exits 0 when the check holds, 1 when it does not.

usage:
  screen_checks.py black SHOT.ppm MAX_PERCENT
      no more than MAX_PERCENT of the picture's pixels are black (what an unpainted window shows)
  screen_checks.py strip SHOT.ppm BT_DAT VARIANT WINDOW_X WINDOW_Y
      the update strip's status line, on the screen of the main window at WINDOW_X, WINDOW_Y: written,
      at least as tall as a line at the skin's body size, and nowhere under the progress marker; exits 2
      while the line or the marker is not on the screen yet
  screen_checks.py notice SHOT.ppm BT_DAT VARIANT WINDOW_X WINDOW_Y
      the update strip shows a note of the launcher's own (NoticeTxt) in its place
  screen_checks.py panel-rect BT_DAT VARIANT WINDOW_X WINDOW_Y
      where the left news panel's browser lies on the screen, as ImageMagick's WxH+X+Y
  screen_checks.py panel SHOT.ppm
      what the picture of that browser shows: "white" (an empty browser), "loading" (the loading
      surface), "offline" (the offline page) or "other" (no panel yet); exits 0 unless it is white
VARIANT is full, medium or small.
"""
import sys
import xml.etree.ElementTree as ET
import zipfile

# The overlaid windows' places on the main window (the launcher's child offsets) and the variants'
# file suffixes.
VARIANTS = {
    'full': dict(sfx='', update=(106, 580), news=(199, 323)),
    'medium': dict(sfx='_720', update=(105, 545), news=(186, 286)),
    'small': dict(sfx='_600', update=(70, 453), news=(132, 236)),
}

# A CJK line at the skin's body size (13 pixels, the message box's and the settings' texts) has ink
# this tall; Latin capitals and descenders make a line taller still.
BODY_INK_HEIGHT = 10


def read_ppm(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4 and pos < len(data):
        if data[pos:pos + 1].isspace():
            pos += 1
        elif data[pos:pos + 1] == b'#':
            pos = data.find(b'\n', pos) % (len(data) + 1) + 1
        else:
            end = pos
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
    if len(fields) < 4 or fields[0] != b'P6' or fields[3] != b'255':
        raise SystemExit(f'{path}: not an 8-bit P6 picture')
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    if len(pixels) < width * height * 3:
        raise SystemExit(f'{path}: cut short')
    return width, height, pixels


class Picture:
    def __init__(self, path):
        self.width, self.height, self.data = read_ppm(path)

    def rgb(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def box(self, x, y, w, h):
        """(x, y, rgb) of every pixel of the rectangle that lies on the picture."""
        for py in range(max(0, y), min(self.height, y + h)):
            for px in range(max(0, x), min(self.width, x + w)):
                yield px, py, self.rgb(px, py)


def layout(bt, name):
    with zipfile.ZipFile(bt) as z:
        return ET.fromstring(z.read(name))


def pos(root, name):
    for el in root.iter():
        if el.get('name') == name:
            return tuple(int(v) for v in el.get('pos').split(','))
    raise SystemExit(f'no control {name}')


def black(args):
    shot, limit = Picture(args[0]), float(args[1])
    count = sum(1 for i in range(0, len(shot.data), 3) if max(shot.data[i:i + 3]) <= 2)
    share = 100.0 * count / (shot.width * shot.height)
    print(f'black: {share:.1f}% of {shot.width}x{shot.height}')
    return share <= limit


def rows_of(points):
    ys = [y for _, y in points]
    return (min(ys), max(ys)) if ys else None


def strip(args):
    shot, bt, variant = Picture(args[0]), args[1], VARIANTS[args[2]]
    wx, wy = int(args[3]), int(args[4])
    ox, oy = wx + variant['update'][0], wy + variant['update'][1]
    root = layout(bt, f"server{variant['sfx']}.xml")
    sx, sy, sw, sh = pos(root, 'UpdateStatusTxt')
    bx, by, bw, bh = pos(root, 'ProgressCtrl')
    mx, my, mw, mh = pos(root, 'ProgressImg')
    # The status line's ink: what stands out from the strip's dark ground in the line's place, in the
    # line's warm colour (not the marker's or the bar's cold one).
    ink = [(x, y) for x, y, (r, g, b) in shot.box(ox + sx, oy + sy, sw, sh) if max(r, g, b) > 90 and r >= b]
    # The marker, wherever along the bar it is: its core is light cyan, and so is the bar's fill, so only
    # its rows above and below the bar count.
    marker = [(x, y) for x, y, (r, g, b) in shot.box(ox + bx - 6, oy + my, bw + 14, mh)
              if not (oy + by <= y < oy + by + bh) and b > 180 and g > 160 and r < g]
    ink_rows, marker_rows = rows_of(ink), rows_of(marker)
    print(f'status ink rows {ink_rows}, marker rows {marker_rows}')
    if not ink_rows or not marker_rows:
        print('the status line or the marker is not on the screen (yet)')
        return None
    ok = True
    height = ink_rows[1] - ink_rows[0] + 1
    if height < BODY_INK_HEIGHT:
        print(f'the status line is {height} pixels tall, less than a line at the body size ({BODY_INK_HEIGHT})')
        ok = False
    # The marker rides the bar from its start to its end (its left edge 5 pixels before the filled
    # part's end) in the rows the skin gives it: the line may have no ink there anywhere along that way.
    left, right = ox + bx - 5, ox + bx + bw - 5 + mw
    top, bottom = oy + my, oy + my + mh
    if not (top <= marker_rows[0] and marker_rows[1] < bottom):
        print(f'the marker is not where the skin puts it (rows {top} to {bottom - 1})')
        ok = False
    under = [(x, y) for x, y in ink if left <= x < right and top <= y < bottom]
    if under:
        print(f'{len(under)} pixels of the status line lie where the marker passes')
        ok = False
    return ok


def notice(args):
    shot, bt, variant = Picture(args[0]), args[1], VARIANTS[args[2]]
    ox, oy = int(args[3]) + variant['update'][0], int(args[4]) + variant['update'][1]
    root = layout(bt, f"server{variant['sfx']}.xml")
    x, y, w, h = pos(root, 'NoticeTxt')
    # The note is written in bright gold, the status line in its place in a dim one.
    ink = sum(1 for _, _, (r, g, b) in shot.box(ox + x, oy + y, w, h) if r >= 220 and g >= 200)
    print(f'notice: {ink} bright pixels')
    return ink >= 40


def panel_rect(args):
    bt, variant, wx, wy = args[0], VARIANTS[args[1]], int(args[2]), int(args[3])
    x, y, w, h = pos(layout(bt, f"news{variant['sfx']}.xml"), 'IE')
    print(f"{w}x{h}+{x + wx + variant['news'][0]}+{y + wy + variant['news'][1]}")
    return True


def panel_state(args):
    shot = Picture(args[0])
    pixels = [p for _, _, p in shot.box(0, 0, shot.width, shot.height)]
    white = sum(1 for p in pixels if min(p) >= 235)
    # Both the loading surface and the offline page lie on the panel's dark ground; the offline page's
    # title and button are bright gold, the loading surface has only a small word in a dim one.
    dark = sum(1 for p in pixels if max(p) <= 48)
    bright = sum(1 for r, g, b in pixels if r >= 215 and g >= 170 and b < 200)
    if white * 10 > len(pixels):
        state = 'white'
    elif dark * 2 < len(pixels):
        state = 'other'  # not the panel's: the main window before the panels came
    else:
        state = 'offline' if bright >= 60 else 'loading'
    print(f'{state} ({white} white, {dark} dark, {bright} bright of {len(pixels)})')
    return state


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == 'black':
        ok = black(args)
    elif command == 'strip':
        ok = strip(args)
    elif command == 'notice':
        ok = notice(args)
    elif command == 'panel-rect':
        ok = panel_rect(args)
    elif command == 'panel':
        ok = panel_state(args) != 'white'
    else:
        raise SystemExit(__doc__)
    sys.exit(2 if ok is None else 0 if ok else 1)


main()
