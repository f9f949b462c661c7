#!/usr/bin/env bash
# Composes what the launcher will show from a skin folder, for looking at the art without running the
# launcher: each main-window variant with its overlaid windows at their offsets (server popup open), the
# settings over their backdrop, and the registration window. Text is drawn roughly as the kit draws it.
#
#   skin/preview.sh [SKIN_FOLDER] [OUT_FOLDER]      defaults: skin/default and /tmp/tarn-skin-preview
#
# Needs python3 and ImageMagick. The pictures are for people; nothing in the build uses them.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
SKIN="${1:-$HERE/default}"
OUT="${2:-/tmp/tarn-skin-preview}"
mkdir -p "$OUT"
exec python3 - "$SKIN" "$OUT" <<'PY'
import os, subprocess, sys, tempfile
import xml.etree.ElementTree as ET

SKIN, OUT = sys.argv[1], sys.argv[2]
CJK = '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc'
WORK = tempfile.mkdtemp(prefix='tarn-preview-')

# Offsets of the overlaid windows and of the settings backdrop, per variant.
VARIANTS = {
    'full':   dict(sfx='', news=(199, 323), news2=(499, 323), top=(189, 197), update=(106, 580),
                   popup_x=566, back=(190, 200), back_size=None),
    'medium': dict(sfx='_720', news=(186, 286), news2=(492, 286), top=(190, 186), update=(105, 545),
                   popup_x=567, back=(180, 180), back_size=(615, 370)),
    'small':  dict(sfx='_600', news=(132, 236), news2=(383, 236), top=(128, 148), update=(70, 453),
                   popup_x=420, back=(130, 140), back_size=(510, 310)),
}
SERVERS = ['潮汐一区 · 龙脊', '潮汐二区 · 银湾', '双线三区 · 雾港', '网通四区 · 北原']

def nums(s):
    return [int(v) for v in s.split(',')]

def colour(c):
    c = c.lstrip('#')
    if len(c) == 8:  # AARRGGBB -> #RRGGBBAA
        c = c[2:] + c[:2]
    return '#' + c

def run(args):
    subprocess.run(['convert'] + args, check=True)

def text_args(text, x, y, w, h, size, col, align, bold=False):
    grav = {'left': 'west', 'right': 'east'}.get(align, 'center')
    stroke = ['-stroke', col, '-strokewidth', '0.4'] if bold else []
    return ['(', '-size', f'{w}x{h}', 'xc:none', '(', '+size', '-background', 'none', '-fill', col, '-font', CJK,
            '-pointsize', str(size)] + stroke + [f'label:{text}', ')', '-gravity', grav, '-compose', 'over',
            '-composite', ')', '-gravity', 'northwest', '-geometry', f'+{x}+{y}', '-compose', 'over', '-composite']

def image_args(name, x, y, w, h, crop_w=None):
    if not name:
        return []
    path = os.path.join(SKIN, name)
    inner = ['(', path, '-resize', f'{w}x{h}!']
    if crop_w is not None:
        inner += ['-crop', f'{max(crop_w, 1)}x{h}+0+0', '+repage']
    return inner + [')', '-gravity', 'northwest', '-geometry', f'+{x}+{y}', '-compose', 'over', '-composite']

def browser_args(x, y, w, h, title):
    # A stand-in page: the real panels show the operator's web pages.
    page = os.path.join(WORK, f'page{w}x{h}.png')
    lines = ''.join(f' rectangle 12,{40 + i * 18} {w - 14 - (i * 37) % 90},{46 + i * 18}'
                    for i in range(max(0, (h - 50) // 18)))
    run(['-size', f'{w}x{h}', 'gradient:#2a2418-#17130c', '-fill', '#00000050',
         '-draw', f'rectangle 0,0 {w},28', '-fill', '#e8c878', '-font', CJK, '-pointsize', '13',
         '-annotate', '+12+19', title, '-fill', '#8a7a5a60', '-draw', lines, page])
    return image_args(os.path.relpath(page, SKIN), x, y, w, h)

def render(xml, out, states=None, rows=0, size=None, title='新闻公告  NEWS'):
    """Draws one layout. states: control name -> 'hot'|'pushed'|'selected'|'disabled'|'text:...'."""
    states = states or {}
    root = ET.parse(os.path.join(SKIN, xml)).getroot()
    w, h = size or nums(root.get('size'))
    args = ['-size', f'{w}x{h}', 'xc:' + colour(root.get('bkcolor', '#FF000000'))]
    args += image_args(root.get('background'), 0, 0, w, h)
    for el in root.iter():
        if el is root or el.get('pos') is None:
            continue
        if el.get('visible', 'true') == 'false':
            continue
        name, kind = el.get('name', ''), el.tag
        x, y, cw, ch = nums(states.get(name + '.pos', el.get('pos')))
        st = states.get(name, '')
        text = el.get('text', '')
        if st.startswith('text:'):
            text = st[5:]
        text = states.get(name + '.text', text)
        img = el.get('bkimage')
        if kind in ('Button', 'Option'):
            sel = el.get('selected') == 'true' or st == 'selected'
            if st == 'unselected':
                sel = False
            img = el.get('normalimage')
            if sel:
                img = el.get('selectedimage') or img
            if st == 'hot':
                img = el.get('selectedhotimage' if sel else 'hotimage') or img
            if st == 'pushed':
                img = el.get('pushedimage') or img
            if st == 'disabled' or el.get('enabled') == 'false':
                img = el.get('disabledimage') or img
        if kind == 'Browser':
            args += browser_args(x, y, cw, ch, title)
            continue
        args += image_args(img, x, y, cw, ch)
        if kind == 'Progress':
            lo, hi = float(el.get('min', '0')), float(el.get('max', '100'))
            val = float(states.get(name + '.value', el.get('value', '0')))
            args += image_args(el.get('foreimage'), x, y, cw, ch, int(cw * (val - lo) / (hi - lo)))
        if kind == 'List':
            ih = int(el.get('itemheight', '27'))
            for i in range(rows):
                ry = y + i * ih
                if i == 0:
                    args += image_args(el.get('itemselectedimage'), x, ry, cw, ih)
                elif i == 2:
                    args += image_args(el.get('itemhotimage'), x, ry, cw, ih)
                args += text_args(SERVERS[i % len(SERVERS)], x + 10, ry, cw - 14, ih, el.get('itemfont', '12'),
                                  colour(el.get('itemtextcolor', '#FFFFFFFF')), 'left')
        if text:
            args += text_args(text, x, y, cw, ch, el.get('font', '12'), colour(el.get('textcolor', '#FFFFFFFF')),
                              el.get('align', 'center'), el.get('bold') == 'true')
    run(args + [out])
    return w, h

def compose(base, layers, out):
    args = [base]
    for path, (x, y) in layers:
        args += [path, '-geometry', f'+{x}+{y}', '-compose', 'over', '-composite']
    run(args + [out])

for vname, v in VARIANTS.items():
    sfx = v['sfx']
    p = lambda n: os.path.join(WORK, f'{n}-{vname}.png')
    progress = 57
    render(f'launcherSkin{sfx}.xml', p('main'), {'WebBtn': 'hot'})
    render(f'news{sfx}.xml', p('news'))
    render(f'news2{sfx}.xml', p('news2'), title='活动专区  EVENTS')
    render(f'top{sfx}.xml', p('top'), title='全新资料片「潮汐王座」火爆开启')
    # The marker rides the end of the bar, its left edge 5 pixels before it.
    root = ET.parse(os.path.join(SKIN, f'server{sfx}.xml')).getroot()
    ctl = {e.get('name'): e for e in root.iter() if e.get('name')}
    bx, by, bw, bh = nums(ctl['ProgressCtrl'].get('pos'))
    mx, my, mw, mh = nums(ctl['ProgressImg'].get('pos'))
    marker = f'{int(bx + bw * progress / 100 - 5)},{my},{mw},{mh}'
    render(f'server{sfx}.xml', p('update'), {'ProgressImg.pos': marker,
        'CurVersionTxt': 'text:1.0.27', 'ProgressTxt': f'text:{progress}%', 'ProgressCtrl.value': progress,
        'FirstServer': 'unselected', 'DServer': 'selected', 'ServerBtn': 'selected',
        'ServerBtn.text': SERVERS[0]})
    rows = len(SERVERS)
    pw, _ = render('serverList.xml', p('popup'), rows=rows, size=(160, 27 * rows + 4))
    ux, uy = v['update']
    popup_y = uy + 46 - (27 * rows + 4)
    layers = [(p('top'), v['top']), (p('news'), v['news']), (p('news2'), v['news2']), (p('update'), v['update']),
              (p('popup'), (v['popup_x'], popup_y))]
    compose(p('main'), layers, os.path.join(OUT, f'main-{vname}.png'))
    # The same with the popup closed and EnterGameBtn disabled, as during an update.
    render(f'launcherSkin{sfx}.xml', p('main2'), {'EnterGameBtn': 'disabled'})
    render(f'server{sfx}.xml', p('update2'), {
        'ProgressImg.pos': f'{int(bx + bw * 0.23 - 5)},{my},{mw},{mh}', 'CurVersionTxt': 'text:1.0.26',
        'ProgressTxt': 'text:23%', 'ProgressCtrl.value': 23, 'ServerBtn.text': SERVERS[0]})
    closed = layers[:3] + [(p('update2'), v['update'])]
    compose(p('main2'), closed, os.path.join(OUT, f'main-{vname}-updating.png'))
    # The settings over their backdrop, centred.
    bw_, bh_ = render('backGround.xml', p('back'), size=v['back_size'])
    sw, sh = render('setting.xml', p('set'), {'pel1024_768': 'selected', 'OkBtn': 'hot'})
    bx0, by0 = v['back']
    compose(os.path.join(OUT, f'main-{vname}-updating.png'),
            [(p('back'), (bx0, by0)), (p('set'), (bx0 + (bw_ - sw) // 2, by0 + (bh_ - sh) // 2))],
            os.path.join(OUT, f'settings-{vname}.png'))

# The registration window: black is transparent, shown here over a grey desktop.
reg = os.path.join(OUT, 'register.png')
args = ['-size', '594x391', 'xc:#5a6470', '(', os.path.join(SKIN, 'registerpage-BK.bmp'), '-transparent', 'black', ')',
        '-geometry', '+20+20', '-compose', 'over', '-composite',
        '(', '-size', '535x270', 'gradient:#f4f0e6-#e0d8c8', ')', '-geometry', '+30+56', '-composite',
        '(', os.path.join(SKIN, 'registerclose-normal.bmp'), '-transparent', 'black', ')', '-geometry', '+534+22',
        '-composite', '(', os.path.join(SKIN, 'registerbtn-normal.bmp'), '-transparent', 'black', ')',
        '-geometry', '+237+328', '-composite', reg]
if os.path.exists(os.path.join(SKIN, 'registerpage-BK.bmp')):
    run(args)
print('preview written to', OUT)
PY
