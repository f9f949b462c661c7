#!/usr/bin/env bash
# Paints every image of the default skin with ImageMagick 6 and writes them into skin/default/.
# The build packs the checked-in results; run this only after changing the art, then commit both.
# Needs: ImageMagick (convert), fonts-dejavu-core, fonts-wqy-microhei. Output is deterministic for a
# given ImageMagick version (fixed seeds, no time stamps in the PNG files).
#
#   skin/make_art.sh            all images
#   skin/make_art.sh main       only the main-window backgrounds (also: panels, buttons, strip,
#                               popup, settings, msgbox, register)
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
OUT="$HERE/default"
IMG="$OUT/images"
WORK="$(mktemp -d /tmp/tarn-art-XXXXXX)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
mkdir -p "$IMG"

SERIF_BOLD=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
SERIF=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
SANS_BOLD=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
SANS=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
CJK=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
for f in "$SERIF_BOLD" "$SERIF" "$SANS_BOLD" "$SANS" "$CJK"; do
  [ -f "$f" ] || { echo "make_art.sh: missing font $f" >&2; exit 1; }
done

# Palette shared by every piece.
GOLD_HI='#fff1c4'
GOLD='#e0b45a'
GOLD_MID='#b8862e'
GOLD_LO='#6e4a14'
INK='#0b0e18'
PANEL_TOP='#1a2032'
PANEL_BOT='#0d111c'

# PNGs without time or creator chunks, so regenerating unchanged art changes no bytes.
PNG_OPTS=(-depth 8 -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt -strip)
png() { convert "${@:1:$#-1}" "${PNG_OPTS[@]}" "${@: -1}"; }
# png8 ... OUT: the same for large opaque pictures, reduced to 256 colours (the grain hides the steps).
png8() { convert "${@:1:$#-1}" -alpha off -dither FloydSteinberg -colors 256 "${PNG_OPTS[@]}" "PNG8:${@: -1}"; }

# ---------------------------------------------------------------------------------------------------
# Shapes and fills
# ---------------------------------------------------------------------------------------------------

# chamfer_poly X0 Y0 X1 Y1 C: an octagon with corners cut by C pixels, as a draw string.
chamfer_poly() {
  local x0=$1 y0=$2 x1=$3 y1=$4 c=$5
  echo "polygon $((x0 + c)),$y0 $((x1 - c)),$y0 $x1,$((y0 + c)) $x1,$((y1 - c)) $((x1 - c)),$y1 \
$((x0 + c)),$y1 $x0,$((y1 - c)) $x0,$((y0 + c))"
}

# vgrad W H TOP BOTTOM OUT: vertical gradient.
vgrad() { convert -size "$1x$2" "gradient:$3-$4" "$5"; }

# noise_layer W H SEED SIGMA OUT: mid-grey film grain for an overlay blend.
noise_layer() {
  convert -seed "$3" -size "$1x$2" xc:gray50 -attenuate "$4" +noise Gaussian -colorspace gray \
    -blur 0x0.4 "$5"
}

# mask_from_draw W H DRAW OUT: white shape on black.
mask_from_draw() { convert -size "$1x$2" xc:black -fill white -stroke none -draw "$3" "$4"; }

# apply_mask IMAGE MASK OUT: use the grey mask as the image's alpha.
apply_mask() { convert "$1" "$2" -alpha off -compose CopyOpacity -composite "$3"; }

# ridge W BASE AMP SEED STEP: a mountain ridge closed along the bottom, as polygon points (y grows down).
ridge() {
  awk -v w="$1" -v base="$2" -v amp="$3" -v seed="$4" -v step="$5" -v h=4000 'BEGIN {
    srand(seed);
    p1 = rand() * 6.28; p2 = rand() * 6.28; p3 = rand() * 6.28; p4 = rand() * 6.28;
    out = "";
    for (x = -step; x <= w + step; x += step) {
      t = x / w;
      y = base - amp * (0.55 * sin(t * 5.1 + p1) + 0.30 * sin(t * 11.3 + p2) \
          + 0.35 * (1 - 2 * ((sin(t * 23.0 + p3) < 0) ? -sin(t * 23.0 + p3) : sin(t * 23.0 + p3))) * 0.35 \
          + 0.10 * sin(t * 41.0 + p4)) - (rand() - 0.5) * amp * 0.06;
      out = out sprintf("%d,%d ", x, y);
    }
    out = out sprintf("%d,%d %d,%d", w + step, h, -step, h);
    print out;
  }'
}

# ---------------------------------------------------------------------------------------------------
# Main window background: a moonlit mountain lake at dusk, a castle on the cliff, the TARN logo.
# ---------------------------------------------------------------------------------------------------

# logo SCALE OUT: the gold TARN title with its subtitle, on transparency.
logo() {
  local s=$1 out=$2 t="$WORK/logo"
  local big=$((96 * s / 100)) sub=$((19 * s / 100)) en=$((11 * s / 100))
  local w=$((560 * s / 100)) h=$((170 * s / 100))
  local ty=$((-18 * s / 100)) sy=$((48 * s / 100)) ey=$((72 * s / 100))
  # Letters as a mask, filled with a metal gradient and a bright bevel.
  convert -size "${w}x${h}" xc:black -fill white -font "$SERIF_BOLD" -pointsize "$big" -kerning $((14 * s / 100)) \
    -gravity center -annotate "+0+$ty" 'TARN' "$t-mask.png"
  convert -size "${w}x${h}" gradient:"$GOLD_HI"-"$GOLD_LO" \
    \( -size "${w}x${h}" gradient:'#ffffff'-'#000000' -sigmoidal-contrast 6,45% \) \
    -compose Overlay -composite "$t-metal.png"
  convert "$t-mask.png" -blur 0x2 -shade 120x35 -normalize -level 20%,100% "$t-bevel.png"
  convert "$t-metal.png" "$t-bevel.png" -compose Overlay -composite "$t-mask.png" -alpha off \
    -compose CopyOpacity -composite "$t-face.png"
  # Dark outline, soft drop shadow and a warm glow behind the letters.
  convert "$t-mask.png" -morphology Dilate Disk:$((3 * s / 100 + 1)) "$t-outline-m.png"
  convert -size "${w}x${h}" xc:'#1a0e02' "$t-outline-m.png" -alpha off -compose CopyOpacity -composite \
    "$t-outline.png"
  convert "$t-outline-m.png" -blur 0x$((12 * s / 100 + 1)) -level 0,70% "$t-glow-m.png"
  convert -size "${w}x${h}" xc:'#ffb347' "$t-glow-m.png" -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.55 +channel "$t-glow.png"
  convert "$t-outline-m.png" -blur 0x4 "$t-shadow-m.png"
  convert -size "${w}x${h}" xc:black "$t-shadow-m.png" -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.8 +channel "$t-shadow.png"
  # Subtitle with flourishes on both sides.
  local lw=$((150 * s / 100)) cx=$((w / 2)) ly=$((h / 2 + sy))
  convert -size "${w}x${h}" xc:none \
    -fill "$GOLD" -font "$CJK" -pointsize "$sub" -gravity center -annotate "+0+$sy" '潮 汐 之 境' \
    -fill '#cdb894' -font "$SERIF" -pointsize "$en" -kerning 4 -annotate "+0+$ey" 'TIDES  OF  TARN  ONLINE' \
    -gravity none -stroke "$GOLD_MID" -strokewidth 1 \
    -draw "line $((cx - lw)),$ly $((cx - 62 * s / 100)),$ly" \
    -draw "line $((cx + 62 * s / 100)),$ly $((cx + lw)),$ly" \
    -stroke none -fill "$GOLD" \
    -draw "polygon $((cx - lw - 6)),$ly $((cx - lw)),$((ly - 3)) $((cx - lw + 6)),$ly $((cx - lw)),$((ly + 3))" \
    -draw "polygon $((cx + lw - 6)),$ly $((cx + lw)),$((ly - 3)) $((cx + lw + 6)),$ly $((cx + lw)),$((ly + 3))" \
    "$t-sub.png"
  convert "$t-glow.png" \( "$t-shadow.png" -geometry +3+5 \) -compose Over -composite \
    "$t-outline.png" -composite "$t-face.png" -composite "$t-sub.png" -composite "$out"
}

# castle OUT: the castle on its crag, 240x334, lit from the moon on the left, windows aglow.
castle() {
  local out=$1 t="$WORK/castle"
  local body="polygon 0,320 6,300 12,286 22,270 30,256 40,244 52,238 200,238 212,246 224,260 232,278 238,300 240,320
rectangle 20,206 222,252
rectangle 40,118 64,252 rectangle 36,110 68,122
rectangle 146,96 172,252 rectangle 142,88 176,100
rectangle 72,150 138,252
rectangle 90,52 118,160 rectangle 86,46 122,58
polygon 36,110 52,62 68,110
polygon 142,88 159,34 176,88
polygon 86,46 104,0 122,46
rectangle 182,170 198,240 polygon 178,170 190,140 202,170"
  local merlons=""
  for x in 22 34 46 182 194 206; do merlons+="rectangle $x,198 $((x + 6)),206 "; done
  for x in 72 84 96 108 120 132; do merlons+="rectangle $x,142 $((x + 6)),150 "; done
  local windows="rectangle 50,140 54,150 rectangle 50,170 54,180 rectangle 156,120 161,130 rectangle 156,160 161,170
rectangle 101,76 106,88 rectangle 101,110 106,122 rectangle 84,172 89,182 rectangle 120,172 125,182
rectangle 186,188 191,196 rectangle 102,190 108,204
rectangle 30,214 32,222 rectangle 212,214 214,222 rectangle 148,214 150,222 rectangle 170,214 172,222"
  convert -size 240x320 xc:none -fill white -draw "$body" -draw "$merlons" "$t-m.png"
  # Body with a cool gradient, moon rim light on the upper-left edges.
  convert -size 240x320 gradient:'#1c1f3a'-'#07080f' "$t-m.png" -alpha off -compose CopyOpacity -composite "$t-b.png"
  convert "$t-m.png" -alpha extract "$t-a.png"
  convert "$t-a.png" \( "$t-a.png" -background black -extent 240x320+2+2 \) -compose Minus_Dst -composite -blur 0x0.7 "$t-rim-m.png"
  convert -size 240x320 xc:'#aab8ff' "$t-rim-m.png" -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.8 +channel "$t-rim.png"
  convert -size 240x320 xc:none -fill '#ffcf7a' -draw "$windows" \( +clone -blur 0x4 \) \
    -compose Screen -composite "$t-w.png"
  convert -size 240x320 xc:none -fill '#ffcf7a' -draw "$windows" -blur 0x5 -channel A -evaluate multiply 1.6 \
    +channel "$t-wg.png"
  # A faint stone texture, the lit gate, and pennants on the three spires (room for the tallest above).
  convert -seed 23 -size 120x160 plasma:fractal -colorspace gray -resize 240x320! -level 20%,80% "$t-tex.png"
  convert "$t-b.png" \( "$t-tex.png" "$t-m.png" -alpha off -compose CopyOpacity -composite \) \
    -compose SoftLight -composite "$t-rim.png" -compose Over -composite "$t-wg.png" -composite \
    -fill '#ffcf7a' -draw "$windows" -fill '#5a3a1a' -draw "roundrectangle 96,226 112,252 8,8" \
    -fill '#ffb050' -draw "roundrectangle 99,230 109,252 5,5" \
    -gravity south -background none -extent 240x334 -gravity northwest \
    -fill '#b8302a' -draw "polygon 104,14 104,2 118,8 104,13" -draw "polygon 159,48 159,36 171,42 159,47" \
    -draw "polygon 52,76 52,64 64,70 52,75" "$out"
}

# main_background TAG W H HEAD LOGO_SCALE BAND_Y: writes images/main_bg{TAG}.png.
#   HEAD    bottom of the header (logo area); BAND_Y top of the bottom band (update strip, enter button).
main_background() {
  local tag=$1 w=$2 h=$3 head=$4 ls=$5 band=$6 t="$WORK/bg$1"
  local hz=$((h * 40 / 100))
  # Sky: night indigo over a warm band of dusk at the horizon; the lake below mirrors it darker.
  convert \( -size "${w}x$((hz * 40 / 100))" gradient:'#0a1030'-'#1f2d62' \) \
    \( -size "${w}x$((hz * 35 / 100))" gradient:'#1f2d62'-'#53477e' \) \
    \( -size "${w}x$((hz - hz * 40 / 100 - hz * 35 / 100))" gradient:'#53477e'-'#e08a62' \) \
    \( -size "${w}x$((h - hz))" gradient:'#3a3058'-'#06080f' \) -append +repage "$t-sky.png"
  # Glow of the set sun behind the mountains, the moon and its halo.
  local mx=$((w * 15 / 100)) my=$((head * 42 / 100)) mr=$((h * 45 / 1000))
  convert -size "${w}x${h}" xc:black -fill white \
    -draw "ellipse $((w / 2)),$hz $((w * 40 / 100)),$((h / 9)) 0,360" -blur 0x$((h / 14)) "$t-sun-m.png"
  convert -size "${w}x${h}" xc:'#ffa060' "$t-sun-m.png" -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.7 +channel "$t-sun.png"
  convert -size "${w}x${h}" xc:black -fill white -draw "circle $mx,$my $((mx + mr * 3)),$my" \
    -blur 0x$((mr * 2)) "$t-halo-m.png"
  convert -size "${w}x${h}" xc:'#c8d4ff' "$t-halo-m.png" -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.6 +channel "$t-halo.png"
  convert -size "${w}x${h}" xc:none -fill '#fffbea' -draw "circle $mx,$my $((mx + mr)),$my" \
    -blur 0x0.6 \( -seed 3 -size "${w}x${h}" plasma:fractal -colorspace gray -blur 0x2 -level 30%,70% \) \
    -compose Multiply -composite "$t-moon-c.png"
  convert -size "${w}x${h}" xc:none -fill white -draw "circle $mx,$my $((mx + mr)),$my" -blur 0x0.6 \
    "$t-moon-c.png" -compose SrcIn -composite "$t-moon.png"
  # Clouds and stars, only above the horizon.
  convert -size "${w}x${h}" gradient:white-black -level 30%,$((hz * 100 / h + 5))% "$t-upper.png"
  convert -seed 11 -size "$((w / 2))x$((h / 2))" plasma:fractal -colorspace gray -blur 0x5 -auto-level \
    -resize "${w}x${h}!" -level 50%,100% "$t-cloud-m.png"
  convert "$t-cloud-m.png" "$t-upper.png" -compose Multiply -composite "$t-cloud-m.png"
  convert -size "${w}x${h}" xc:'#9a90d0' "$t-cloud-m.png" -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.5 +channel "$t-cloud.png"
  convert -seed 5 -size "${w}x${h}" xc:black +noise Random -colorspace gray -threshold 99.75% \
    \( -seed 6 -size "${w}x${h}" xc:black +noise Random -colorspace gray -threshold 99.95% -morphology Dilate Disk:1 \) \
    -compose Lighten -composite -blur 0x0.5 "$t-upper.png" -compose Multiply -composite "$t-stars-m.png"
  convert -size "${w}x${h}" xc:'#fff8e8' "$t-stars-m.png" -alpha off -compose CopyOpacity -composite "$t-stars.png"
  # Two ranges of mountains on the horizon, high at the sides and low behind the title.
  convert -size "${w}x${h}" xc:none \
    -fill '#4a3f72' -draw "polygon $(ridge "$w" $((hz - h / 30)) $((h / 14)) 3 6)" -blur 0x1 "$t-far.png"
  convert -size "${w}x${h}" xc:black -fill white \
    -draw "polygon $(ridge "$w" $((hz + h / 80)) $((h / 20)) 8 5)" -blur 0x0.6 "$t-mid-m.png"
  convert -size "${w}x${h}" xc:'#241f42' "$t-mid-m.png" -alpha off -compose CopyOpacity -composite "$t-mid.png"
  # Mist lying on the water at the foot of the mountains.
  convert -seed 21 -size "$((w / 2))x$((h / 4))" plasma:fractal -colorspace gray -blur 0x3 -auto-level \
    -resize "${w}x$((h / 2))!" -level 40%,100% "$t-mist-n.png"
  convert -size "${w}x$((h / 2))" xc:black -fill white \
    -draw "rectangle 0,$((h / 4 - h / 30)) $w,$((h / 4 + h / 30))" -blur 0x$((h / 30)) "$t-mist-b.png"
  convert "$t-mist-n.png" "$t-mist-b.png" -compose Multiply -composite "$t-mist-m.png"
  convert -size "${w}x$((h / 2))" xc:'#d8c0d8' "$t-mist-m.png" -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.45 +channel "$t-mist-s.png"
  convert -size "${w}x${h}" xc:none "$t-mist-s.png" -geometry "+0+$((hz - h / 4 + h / 40))" -compose Over \
    -composite "$t-mist.png"
  # Crags that frame both sides, lit at their rims; the castle stands on the right-hand one.
  local lc="0,$h 0,$((h * 40 / 100)) $((w * 4 / 100)),$((h * 42 / 100)) $((w * 8 / 100)),$((h * 50 / 100)) \
$((w * 11 / 100)),$((h * 53 / 100)) $((w * 14 / 100)),$((h * 62 / 100)) $((w * 18 / 100)),$((h * 68 / 100)) \
$((w * 23 / 100)),$((h * 80 / 100)) $((w * 24 / 100)),$h"
  local rc="$w,$h $w,$((h * 50 / 100)) $((w * 74 / 100)),$((h * 50 / 100)) $((w * 75 / 100)),$((h * 56 / 100)) \
$((w * 77 / 100)),$((h * 60 / 100)) $((w * 76 / 100)),$((h * 70 / 100)) $((w * 79 / 100)),$((h * 80 / 100)) \
$((w * 78 / 100)),$h"
  convert -seed 17 -size "$((w / 3))x$((h / 3))" plasma:fractal -colorspace gray -blur 0x1 -auto-level \
    -resize "${w}x${h}!" -level 0,100% +level-colors '#05060c','#23233c' "$t-rock.png"
  convert -size "${w}x${h}" xc:black -fill white -draw "polygon $lc" -draw "polygon $rc" "$t-crag-m.png"
  convert "$t-rock.png" "$t-crag-m.png" -alpha off -compose CopyOpacity -composite "$t-crag.png"
  convert -size "${w}x${h}" xc:none -fill none -stroke '#d89270' -strokewidth 3 \
    -draw "polygon $lc" -draw "polygon $rc" -blur 0x1.5 "$t-crag.png" -compose Over -composite "$t-near.png"
  # A lighthouse on the left-hand crag answers the castle; its beam sweeps out over the lake.
  local lx=$((w * 6 / 100)) lb=$((h * 42 / 100)) lh=$((h * 17 / 100)) lw=$((h * 22 / 1000 + 2))
  local ly=$((lb - lh))
  convert -size "${w}x${h}" xc:black -fill white \
    -draw "polygon $lx,$((ly + lh * 12 / 100)) $((lx + w * 45 / 100)),$((ly - h * 6 / 100)) $((lx + w * 45 / 100)),$((ly + h * 6 / 100))" \
    -blur 0x$((h / 60)) "$t-beam-m.png"
  convert "$t-beam-m.png" \( -size "${h}x${w}" gradient:white-black -rotate 90 \) -compose Multiply -composite \
    "$t-beam-m.png"
  convert -size "${w}x${h}" xc:'#ffe6a0' "$t-beam-m.png" -alpha off -compose CopyOpacity -composite \
    -channel A -evaluate multiply 0.5 +channel "$t-beam.png"
  convert -size "${w}x${h}" xc:none \
    -fill '#0b0c18' -draw "polygon $((lx - lw)),$lb $((lx - lw * 6 / 10)),$((ly + lh * 20 / 100)) $((lx + lw * 6 / 10)),$((ly + lh * 20 / 100)) $((lx + lw)),$lb" \
    -draw "rectangle $((lx - lw * 8 / 10)),$((ly + lh * 16 / 100)) $((lx + lw * 8 / 10)),$((ly + lh * 20 / 100))" \
    -draw "polygon $((lx - lw * 6 / 10)),$((ly + lh * 2 / 100)) $lx,$((ly - lh * 8 / 100)) $((lx + lw * 6 / 10)),$((ly + lh * 2 / 100))" \
    -fill '#ffd27a' -draw "rectangle $((lx - lw * 4 / 10)),$((ly + lh * 3 / 100)) $((lx + lw * 4 / 10)),$((ly + lh * 15 / 100))" \
    -fill '#ffb347' -draw "rectangle $((lx - 1)),$((ly + lh * 45 / 100)) $((lx + 1)),$((ly + lh * 52 / 100))" \
    "$t-tower.png"
  convert -size "${w}x${h}" xc:black -fill white -draw "circle $lx,$((ly + lh * 9 / 100)) $((lx + lw * 3)),$((ly + lh * 9 / 100))" \
    -blur 0x$((lw * 2)) "$t-lamp-m.png"
  convert -size "${w}x${h}" xc:'#ffc870' "$t-lamp-m.png" -alpha off -compose CopyOpacity -composite \
    "$t-beam.png" -compose Over -composite "$t-glow.png"
  convert "$t-near.png" "$t-tower.png" -compose Over -composite "$t-near.png"
  castle "$t-castle.png"
  local csz=$((h * 46 / 100))
  convert "$t-castle.png" -resize "x$csz" "$t-castle-s.png"
  # The scene above the waterline, then its reflection in the lake, broken by ripples, and the moon's path.
  convert "$t-sky.png" "$t-sun.png" -composite "$t-cloud.png" -composite "$t-stars.png" -composite \
    "$t-halo.png" -composite "$t-moon.png" -composite "$t-far.png" -composite "$t-mid.png" -composite \
    +repage "$t-land.png"
  local rh=$((h - hz))
  convert "$t-land.png" -crop "${w}x${hz}+0+0" +repage -flip -resize "${w}x${rh}!" \
    -motion-blur 0x10+0 -modulate 60,85 "$t-refl.png"
  convert -seed 31 -size "${w}x${rh}" xc:gray50 -attenuate 2 +noise Gaussian -colorspace gray \
    -motion-blur 0x25+0 -level 30%,70% "$t-ripple.png"
  convert "$t-refl.png" "$t-ripple.png" -compose Overlay -composite "$t-refl.png"
  convert -size "${w}x${rh}" xc:black -fill white \
    -draw "polygon $((mx - mr / 2)),0 $((mx + mr / 2)),0 $((mx + mr * 2)),$rh $((mx - mr * 2)),$rh" \
    -blur 0x$((mr / 2)) "$t-path-g.png"
  convert "$t-ripple.png" -level 55%,75% "$t-path-g.png" -compose Multiply -composite "$t-path-m.png"
  convert -size "${w}x${rh}" xc:'#fff2d0' "$t-path-m.png" -alpha off -compose CopyOpacity -composite \
    "$t-path.png"
  convert "$t-land.png" \( "$t-refl.png" -geometry "+0+$hz" \) -compose Over -composite \
    \( "$t-path.png" -geometry "+0+$hz" \) -compose Screen -composite \
    "$t-mist.png" -compose Over -composite "$t-near.png" -composite \
    \( "$t-castle-s.png" -geometry "+$((w - csz * 240 / 334 - w / 60))+$((h * 50 / 100 - csz * 88 / 100))" \) \
    -composite +repage "$t-scene.png"
  # A dark plate under the bottom band holds the update strip and the enter button.
  convert -size "${w}x${h}" xc:none \
    -fill '#05070dd0' -draw "rectangle 0,$band $w,$h" \
    -fill none -stroke "$GOLD_MID" -strokewidth 1 -draw "line 0,$((band + 1)) $w,$((band + 1))" \
    -stroke '#00000080' -draw "line 0,$((band + 2)) $w,$((band + 2))" "$t-plate.png"
  # Grain, vignette, logo, health notice and the window's own frame.
  noise_layer "$w" "$h" 41 0.7 "$t-grain.png"
  convert -size "${w}x${h}" radial-gradient:white-black -level -40%,100% -gamma 0.8 "$t-vig.png"
  logo "$ls" "$t-logo.png"
  local notice='抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。'
  local nsize=11
  [ "$w" -lt 900 ] && nsize=10
  convert "$t-scene.png" "$t-plate.png" -compose Over -composite \
    "$t-grain.png" -compose Overlay -composite \
    "$t-vig.png" -compose Multiply -composite \
    "$t-halo.png" -compose Screen -composite "$t-moon.png" -compose Over -composite \
    "$t-glow.png" -compose Screen -composite "$t-tower.png" -compose Over -composite \
    "$t-logo.png" -gravity north -geometry "+0+$(((head - 170 * ls / 100) / 2 - 6))" -compose Over -composite \
    +repage -gravity south -fill '#8a7a60' -font "$CJK" -pointsize $nsize -annotate +0+6 "$notice" \
    -gravity northwest -fill none -stroke '#000000' -strokewidth 2 -draw "rectangle 0,0 $((w - 1)),$((h - 1))" \
    -stroke "$GOLD_MID" -strokewidth 1 -draw "rectangle 3,3 $((w - 4)),$((h - 4))" \
    -stroke '#3a2a10' -draw "rectangle 5,5 $((w - 6)),$((h - 6))" \
    "$t-final.png"
  png8 "$t-final.png" "$IMG/main_bg$tag.png"
}

# ---------------------------------------------------------------------------------------------------
# Buttons
# ---------------------------------------------------------------------------------------------------

# label_layer W H ZH EN ZH_SIZE EN_SIZE COLOUR DX DY OUT: a two-line label (Chinese over small English
# capitals), centred, with a dark drop shadow; EN may be empty.
label_layer() {
  local w=$1 h=$2 zh=$3 en=$4 zs=$5 es=$6 col=$7 dx=$8 dy=$9 out=${10}
  local zy=0 ey=0
  if [ -n "$en" ]; then zy=$((-es * 6 / 10 - 1)); ey=$((zs * 6 / 10 + 1)); fi
  convert -size "${w}x${h}" xc:none -gravity center \
    -font "$CJK" -pointsize "$zs" -fill '#000000b0' -annotate "+$((dx + 1))+$((zy + dy + 1))" "$zh" \
    -fill "$col" -stroke "$col" -strokewidth 0.3 -annotate "+${dx}+$((zy + dy))" "$zh" -stroke none \
    -font "$SANS_BOLD" -pointsize "$es" -kerning 1.5 -fill '#000000a0' \
    -annotate "+$((dx + 1))+$((ey + dy + 1))" "$en" -fill "$col" -annotate "+${dx}+$((ey + dy))" "$en" \
    "$out"
}

# plate_button W H STATE ZH EN OUT: the bronze plate of the navigation and dialog buttons.
#   STATE n (normal), h (hot), p (pushed), d (disabled).
plate_button() {
  local w=$1 h=$2 st=$3 zh=$4 en=$5 out=$6 t="$WORK/plate"
  local c=$((h / 6)) zs=$((h * 36 / 100)) es=$((h * 19 / 100))
  [ "$es" -lt 8 ] && es=8
  local shape inner
  shape=$(chamfer_poly 2 2 $((w - 3)) $((h - 3)) "$c")
  inner=$(chamfer_poly 4 4 $((w - 5)) $((h - 5)) $((c - 1)))
  local top bot rim txt hi dx=0 dy=0
  case $st in
    n) top='#4a3620'; bot='#1a120a'; rim="$GOLD_MID"; txt='#f2dca8'; hi='#ffe6a040' ;;
    h) top='#6e4e26'; bot='#2a1c0e'; rim="$GOLD"; txt='#fff4d4'; hi='#fff0c070' ;;
    p) top='#160f08'; bot='#3a2a18'; rim="$GOLD_MID"; txt='#d8c090'; hi='#00000000'; dx=1; dy=1 ;;
    d) top='#303030'; bot='#181818'; rim='#5c5c5c'; txt='#808080'; hi='#ffffff18' ;;
  esac
  mask_from_draw "$w" "$h" "$shape" "$t-m.png"
  convert -size "${w}x${h}" gradient:"$top"-"$bot" "$t-m.png" -alpha off -compose CopyOpacity -composite "$t-f.png"
  noise_layer "$w" "$h" 3 0.5 "$t-n.png"
  convert "$t-f.png" \( "$t-n.png" "$t-m.png" -alpha off -compose CopyOpacity -composite \) \
    -compose Overlay -composite "$t-f.png"
  if [ "$st" = h ]; then
    convert "$t-m.png" -morphology Dilate Disk:1.5 -blur 0x1.5 "$t-g.png"
    convert -size "${w}x${h}" xc:'#ffc860' "$t-g.png" -alpha off -compose CopyOpacity -composite \
      "$t-f.png" -compose Over -composite "$t-f.png"
  fi
  label_layer "$w" "$h" "$zh" "$en" "$zs" "$es" "$txt" "$dx" "$dy" "$t-l.png"
  png "$t-f.png" -fill none -stroke '#000000c0' -strokewidth 1 -draw "$(chamfer_poly 1 1 $((w - 2)) $((h - 2)) $((c + 1)))" \
    -stroke "$rim" -draw "$shape" -stroke "$hi" -draw "$inner" \
    "$t-l.png" -compose Over -composite "$out"
}

# nav_set NAME ZH EN: the four states at both sizes.
nav_set() {
  for st in n h p d; do
    plate_button 150 44 "$st" "$2" "$3" "$IMG/btn_$1_$st.png"
    plate_button 110 34 "$st" "$2" "$3" "$IMG/btn_$1_600_$st.png"
  done
}

# enter_button W H STATE OUT: the large gold banner of EnterGameBtn.
enter_button() {
  local w=$1 h=$2 st=$3 out=$4 t="$WORK/enter"
  local m=4 k=$((h / 3))
  local shape="polygon $m,$((h / 2)) $((m + k)),$m $((w - m - k)),$m $((w - m)),$((h / 2)) $((w - m - k)),$((h - m)) $((m + k)),$((h - m))"
  local m2=$((m + 4)) k2=$((k - 2))
  local inner="polygon $m2,$((h / 2)) $((m2 + k2)),$m2 $((w - m2 - k2)),$m2 $((w - m2)),$((h / 2)) $((w - m2 - k2)),$((h - m2)) $((m2 + k2)),$((h - m2))"
  local zs=$((h * 33 / 100)) es=$((h * 13 / 100)) dx=0 dy=0
  mask_from_draw "$w" "$h" "$shape" "$t-m.png"
  # Gold metal: a vertical ramp with a gloss band, a bevel from the shape's own relief.
  convert -size "${w}x${h}" gradient:'#fff0b0'-'#a8661a' \
    \( -size "${w}x$((h / 2))" gradient:'#ffffff90'-'#ffffff00' -background none -extent "${w}x${h}" \) \
    -compose Over -composite "$t-g.png"
  convert "$t-m.png" -blur 0x3 -shade 110x40 -auto-level -level 10%,90% "$t-b.png"
  convert "$t-g.png" "$t-b.png" -compose Overlay -composite "$t-m.png" -alpha off -compose CopyOpacity \
    -composite "$t-f.png"
  case $st in
    h) convert "$t-f.png" -modulate 115,110 "$t-f.png" ;;
    p) convert "$t-f.png" -modulate 80,100 "$t-f.png"; dx=1; dy=1 ;;
    d) convert "$t-f.png" -modulate 60,0 "$t-f.png" ;;
  esac
  local txt='#3a1c00' emb='#fff4c8' rim='#5a3208'
  [ "$st" = d ] && { txt='#2a2a2a'; emb='#9a9a9a80'; rim='#303030'; }
  local zy=$((-es * 6 / 10)) ey=$((zs * 6 / 10 + 2))
  convert -size "${w}x${h}" xc:none "$t-f.png" -compose Over -composite \
    -fill none -stroke "$rim" -strokewidth 2 -draw "$shape" -stroke '#fff6d060' -strokewidth 1 -draw "$inner" \
    -stroke none -gravity center -font "$CJK" -pointsize "$zs" \
    -fill "$emb" -annotate "+$((dx))+$((zy + dy + 1))" '进入游戏' \
    -fill "$txt" -stroke "$txt" -strokewidth 0.6 -annotate "+${dx}+$((zy + dy))" '进入游戏' -stroke none \
    -font "$SANS_BOLD" -pointsize "$es" -kerning 3 -fill "$emb" -annotate "+${dx}+$((ey + dy + 1))" 'ENTER  GAME' \
    -fill "$txt" -annotate "+${dx}+$((ey + dy))" 'ENTER  GAME' "$t-o.png"
  if [ "$st" = h ]; then
    convert "$t-m.png" -morphology Dilate Disk:2 -blur 0x2.5 "$t-gm.png"
    convert -size "${w}x${h}" xc:'#ffd070' "$t-gm.png" -alpha off -compose CopyOpacity -composite \
      "$t-o.png" -compose Over -composite "$t-o.png"
  fi
  png "$t-o.png" "$out"
}

# icon_button SIZE KIND STATE OUT: round caption buttons, KIND close or min.
icon_button() {
  local s=$1 kind=$2 st=$3 out=$4 t="$WORK/icon"
  local r=$((s / 2 - 2)) c=$((s / 2)) a=$((s / 5))
  local top='#3e2e1c' bot='#140e08' rim="$GOLD_MID" glyph='#f0d8a0'
  case $st in
    h) top='#6a4a24'; bot='#2a1a0c'; rim="$GOLD"; glyph='#ffffff'
       [ "$kind" = close ] && { top='#a83a2a'; bot='#4a1008'; } ;;
    p) top='#120c06'; bot='#2e2214'; glyph='#c8b080' ;;
    d) top='#2c2c2c'; bot='#161616'; rim='#5a5a5a'; glyph='#777777' ;;
  esac
  local draw
  if [ "$kind" = close ]; then
    draw="line $((c - a)),$((c - a)) $((c + a)),$((c + a)) line $((c + a)),$((c - a)) $((c - a)),$((c + a))"
  else
    draw="line $((c - a)),$((c + 1)) $((c + a)),$((c + 1))"
  fi
  mask_from_draw "$s" "$s" "circle $c,$c $c,$((c - r))" "$t-m.png"
  convert -size "${s}x${s}" gradient:"$top"-"$bot" "$t-m.png" -alpha off -compose CopyOpacity -composite \
    -fill none -stroke "$rim" -strokewidth 1.2 -draw "circle $c,$c $c,$((c - r))" \
    -stroke "$glyph" -strokewidth 2 -draw "$draw" "$t-o.png"
  png "$t-o.png" "$out"
}

stage_buttons() {
  nav_set home '官网' 'HOME'
  nav_set recharge '充值' 'RECHARGE'
  nav_set forum '论坛' 'FORUM'
  nav_set register '注册' 'REGISTER'
  nav_set support '客服' 'SUPPORT'
  nav_set settings '设置' 'SETTINGS'
  for st in n h p d; do
    enter_button 196 80 "$st" "$IMG/enter_$st.png"
    enter_button 146 64 "$st" "$IMG/enter_600_$st.png"
    icon_button 28 close "$st" "$IMG/close_$st.png"
    icon_button 28 min "$st" "$IMG/min_$st.png"
  done
}

# ---------------------------------------------------------------------------------------------------
# Panels and frames
# ---------------------------------------------------------------------------------------------------

# corner_marks W H INSET LEN: draw strings for gold L-brackets with a diamond at each corner.
corner_marks() {
  local w=$1 h=$2 i=$3 l=$4 d=3 s=""
  local x0=$i y0=$i x1=$((w - 1 - i)) y1=$((h - 1 - i))
  s+="line $x0,$y0 $((x0 + l)),$y0 line $x0,$y0 $x0,$((y0 + l)) "
  s+="line $x1,$y0 $((x1 - l)),$y0 line $x1,$y0 $x1,$((y0 + l)) "
  s+="line $x0,$y1 $((x0 + l)),$y1 line $x0,$y1 $x0,$((y1 - l)) "
  s+="line $x1,$y1 $((x1 - l)),$y1 line $x1,$y1 $x1,$((y1 - l)) "
  echo "$s"
}
corner_gems() {
  local w=$1 h=$2 i=$3 l=$4 d=3 s=""
  for p in "$((i + l)),$i" "$((w - 1 - i - l)),$i" "$((i + l)),$((h - 1 - i))" "$((w - 1 - i - l)),$((h - 1 - i))" \
    "$i,$((i + l))" "$((w - 1 - i)),$((i + l))" "$i,$((h - 1 - i - l))" "$((w - 1 - i)),$((h - 1 - i - l))"; do
    local x=${p%,*} y=${p#*,}
    s+="polygon $((x - d)),$y $x,$((y - d)) $((x + d)),$y $x,$((y + d)) "
  done
  echo "$s"
}

# frame_panel W H BORDER OUT [TOP BOTTOM]: a dark panel in a bronze and gold frame BORDER pixels wide.
frame_panel() {
  local w=$1 h=$2 b=$3 out=$4 top=${5:-$PANEL_TOP} bot=${6:-$PANEL_BOT} t="$WORK/frame"
  noise_layer "$w" "$h" 9 0.6 "$t-n.png"
  local len=$((w < h ? w / 6 : h / 6))
  [ "$len" -gt 26 ] && len=26
  local marks gems
  marks=$(corner_marks "$w" "$h" $((b / 2)) "$len")
  gems=$(corner_gems "$w" "$h" $((b / 2)) "$len")
  convert -size "${w}x${h}" gradient:"$top"-"$bot" "$t-n.png" -compose Overlay -composite \
    -fill none -stroke '#2e2210' -strokewidth "$b" -draw "rectangle $((b / 2)),$((b / 2)) $((w - 1 - b / 2)),$((h - 1 - b / 2))" \
    -stroke '#000000' -strokewidth 1 -draw "rectangle 0,0 $((w - 1)),$((h - 1))" \
    -stroke "$GOLD_MID" -draw "rectangle 1,1 $((w - 2)),$((h - 2))" \
    -stroke '#f0d08a60' -draw "rectangle $((b - 1)),$((b - 1)) $((w - b)),$((h - b))" \
    -stroke '#00000090' -draw "rectangle $b,$b $((w - 1 - b)),$((h - 1 - b))" \
    -stroke "$GOLD" -strokewidth 2 -draw "$marks" -stroke none -fill "$GOLD_HI" -draw "$gems" \
    "$t-o.png"
  png8 "$t-o.png" "$out"
}

stage_panels() {
  frame_panel 294 250 8 "$IMG/panel_news.png"
  frame_panel 300 252 8 "$IMG/panel_news_720.png"
  frame_panel 245 212 7 "$IMG/panel_news_600.png"
  frame_panel 614 120 8 "$IMG/panel_top.png"
  frame_panel 600 94 8 "$IMG/panel_top_720.png"
  frame_panel 504 82 7 "$IMG/panel_top_600.png"
  frame_panel 620 380 10 "$WORK/backdrop.png" '#0c1020' '#04060b'
  # The settings' backdrop: the frame over a faint crest, so the scene behind reads as dimmed.
  convert "$WORK/backdrop.png" \( -size 620x380 xc:none -font "$SERIF_BOLD" -pointsize 150 -fill '#e0b45a10' \
    -gravity center -annotate +0+0 'TARN' \) -compose Over -composite "$WORK/backdrop2.png"
  png8 "$WORK/backdrop2.png" "$IMG/backdrop.png"
}

# ---------------------------------------------------------------------------------------------------
# Update strip: background, tabs, server button, check box, progress bar and its marker
# ---------------------------------------------------------------------------------------------------

# strip_background W H VERSION_LABEL_X SERVER_LABEL_X OUT
strip_background() {
  local w=$1 h=$2 vx=$3 sx=$4 out=$5 t="$WORK/strip"
  frame_panel "$w" "$h" 3 "$t-f.png" '#141a2a' '#080b14'
  local args=(-font "$CJK" -pointsize 12 -fill '#b8a078')
  convert "$t-f.png" -fill none -stroke '#e0b45a40' -draw "line 8,42 $((w - 9)),42" \
    -stroke '#00000080' -draw "line 8,43 $((w - 9)),43" -stroke none \
    "${args[@]}" -annotate "+$vx+17" '当前版本'  "$t-o.png"
  if [ "$sx" -gt 0 ]; then convert "$t-o.png" "${args[@]}" -annotate "+$sx+68" '服务器' "$t-o.png"; fi
  png8 "$t-o.png" "$out"
}

# tab W H STATE OUT: STATE n, h, s (selected), sh (selected and hot).
tab() {
  local w=$1 h=$2 st=$3 out=$4 t="$WORK/tab"
  local top='#242a3c' bot='#10131c' rim='#6a5430' glow=0
  case $st in
    h) top='#343a50'; bot='#161a26'; rim="$GOLD_MID" ;;
    s) top='#7a5424'; bot='#2e1c0c'; rim="$GOLD"; glow=1 ;;
    sh) top='#8e6430'; bot='#3a2410'; rim="$GOLD_HI"; glow=1 ;;
  esac
  local shape
  shape=$(chamfer_poly 1 1 $((w - 2)) $((h - 2)) 4)
  mask_from_draw "$w" "$h" "$shape" "$t-m.png"
  convert -size "${w}x${h}" gradient:"$top"-"$bot" "$t-m.png" -alpha off -compose CopyOpacity -composite \
    -fill none -stroke "$rim" -draw "$shape" "$t-o.png"
  if [ "$glow" = 1 ]; then
    convert "$t-o.png" -stroke none -fill '#ffd88080' -draw "rectangle 8,$((h - 4)) $((w - 9)),$((h - 3))" \
      -fill "$GOLD_HI" -draw "rectangle 14,$((h - 4)) $((w - 15)),$((h - 4))" "$t-o.png"
  fi
  png "$t-o.png" "$out"
}

# server_button W H STATE OUT: a field with a gem and a caret; the caret points up because the list
# opens upwards, and down while it is open (selected).
server_button() {
  local w=$1 h=$2 st=$3 out=$4 t="$WORK/srv"
  local rim="$GOLD_MID" top='#0c1222' bot='#161e34' caret="$GOLD" cy=$((h / 2))
  case $st in
    h) rim="$GOLD"; top='#141c32'; bot='#202a46'; caret="$GOLD_HI" ;;
    s) rim="$GOLD_HI"; top='#1a2440'; bot='#0c1222'; caret="$GOLD_HI" ;;
    sh) rim="$GOLD_HI"; top='#222e50'; bot='#121a30'; caret='#ffffff' ;;
  esac
  local cx=$((w - 14)) tri
  if [ "${st:0:1}" = s ]; then
    tri="polygon $((cx - 5)),$((cy - 3)) $((cx + 5)),$((cy - 3)) $cx,$((cy + 3))"
  else
    tri="polygon $((cx - 5)),$((cy + 3)) $((cx + 5)),$((cy + 3)) $cx,$((cy - 3))"
  fi
  convert -size "${w}x${h}" gradient:"$top"-"$bot" \
    -fill none -stroke '#000000' -draw "rectangle 0,0 $((w - 1)),$((h - 1))" \
    -stroke "$rim" -draw "rectangle 1,1 $((w - 2)),$((h - 2))" \
    -stroke '#ffffff18' -draw "line 2,2 $((w - 3)),2" \
    -stroke '#e0b45a50' -draw "line $((w - 28)),5 $((w - 28)),$((h - 6))" \
    -stroke none -fill "$caret" -draw "$tri" \
    -fill '#3ad67a' -draw "polygon 12,$((cy - 5)) 17,$cy 12,$((cy + 5)) 7,$cy" \
    -fill '#c8ffd8' -draw "polygon 12,$((cy - 3)) 14,$((cy - 1)) 12,$cy 10,$((cy - 1))" "$t-o.png"
  png "$t-o.png" "$out"
}

# check_option W H LABEL KIND STATE OUT: a check box (KIND check) or radio (KIND radio) with its label.
check_option() {
  local w=$1 h=$2 label=$3 kind=$4 st=$5 out=$6 t="$WORK/chk"
  local box=14 y0=$(((h - 14) / 2)) rim="$GOLD_MID" txt='#d8c49c' on=0
  case $st in
    h) rim="$GOLD_HI"; txt='#fff0cc' ;;
    s) on=1 ;;
    sh) on=1; rim="$GOLD_HI"; txt='#fff0cc' ;;
  esac
  local y1=$((y0 + box - 1)) cx=$((2 + box / 2)) cy=$((y0 + box / 2))
  local frame mark
  if [ "$kind" = radio ]; then
    frame="circle $cx,$cy $cx,$y0"
    mark="circle $cx,$cy $cx,$((cy - 3))"
  else
    frame="rectangle 2,$y0 $((2 + box - 1)),$y1"
    mark="polyline $((cx - 4)),$cy $((cx - 1)),$((cy + 3)) $((cx + 5)),$((cy - 4))"
  fi
  convert -size "${w}x${h}" xc:none -fill '#0a0d16' -stroke "$rim" -strokewidth 1 -draw "$frame" "$t-o.png"
  if [ "$on" = 1 ]; then
    if [ "$kind" = radio ]; then
      convert "$t-o.png" -stroke none -fill "$GOLD_HI" -draw "$mark" "$t-o.png"
    else
      convert "$t-o.png" -fill none -stroke "$GOLD_HI" -strokewidth 2 -draw "$mark" "$t-o.png"
    fi
  fi
  png "$t-o.png" -font "$CJK" -pointsize 12 -fill '#00000090' -annotate "+$((box + 9))+$((h / 2 + 6))" "$label" \
    -fill "$txt" -annotate "+$((box + 8))+$((h / 2 + 5))" "$label" "$out"
}

# progress W H TAG: trough, glowing fill, both with rounded ends.
progress() {
  local w=$1 h=$2 tag=$3 t="$WORK/prog" r=$(($2 / 2))
  convert -size "${w}x${h}" xc:none -fill '#05070c' -stroke '#4a3a1e' \
    -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) $r,$r" \
    -stroke '#00000080' -fill none -draw "line $r,1 $((w - r)),1" "$t-bg.png"
  png "$t-bg.png" "$IMG/progress_bg$tag.png"
  mask_from_draw "$w" "$h" "roundrectangle 1,1 $((w - 2)),$((h - 2)) $((r - 1)),$((r - 1))" "$t-m.png"
  convert -size "${h}x${w}" gradient:'#1a5cff'-'#5ae0ff' -rotate 90 \
    \( -size "${w}x$((h / 2))" gradient:'#ffffffa0'-'#ffffff10' -background none -extent "${w}x${h}" \) \
    -compose Over -composite "$t-m.png" -alpha off -compose CopyOpacity -composite "$t-fg.png"
  png "$t-fg.png" "$IMG/progress_fg$tag.png"
}

# marker W H OUT: the spark that rides the end of the bar.
marker() {
  local w=$1 h=$2 out=$3 t="$WORK/mark" cx=$(($1 / 2)) cy=$(($2 / 2))
  convert -size "${w}x${h}" xc:none -fill '#5ae0ff' -draw "ellipse $cx,$cy $((cx - 1)),$((cy - 2)) 0,360" \
    -blur 0x2.5 -channel A -evaluate multiply 1.5 +channel \
    -fill '#dff8ff' -draw "polygon $cx,2 $((cx + 3)),$cy $cx,$((h - 3)) $((cx - 3)),$cy" \
    -fill white -draw "polygon $cx,$((cy - 5)) $((cx + 1)),$cy $cx,$((cy + 5)) $((cx - 1)),$cy" "$t-o.png"
  png "$t-o.png" "$out"
}

stage_strip() {
  strip_background 640 88 14 414 "$IMG/strip.png"
  strip_background 530 80 10 0 "$IMG/strip_600.png"
  for st in n h s sh; do
    tab 88 30 "$st" "$IMG/tab_$st.png"
    tab 74 26 "$st" "$IMG/tab_600_$st.png"
    server_button 160 30 "$st" "$IMG/server_$st.png"
    check_option 96 22 '窗口模式' check "$st" "$IMG/chk_windowed_$st.png"
  done
  progress 410 12 ""
  progress 320 10 _600
  marker 12 20 "$IMG/progress_marker.png"
}

# ---------------------------------------------------------------------------------------------------
# Server popup
# ---------------------------------------------------------------------------------------------------

stage_popup() {
  local t="$WORK/pop"
  convert -size 160x139 xc:'#0a0e1a' -fill none -stroke '#000000' -draw 'rectangle 0,0 159,138' \
    -stroke "$GOLD_MID" -draw 'rectangle 1,1 158,137' "$t-bg.png"
  png "$t-bg.png" "$IMG/popup_bg.png"
  convert -size 27x156 gradient:'#e0b45a48'-'#e0b45a00' -rotate -90 "$t-hot.png"
  png "$t-hot.png" "$IMG/row_hot.png"
  convert -size 27x156 gradient:'#e0b45a90'-'#e0b45a20' -rotate -90 \
    -fill "$GOLD" -draw 'rectangle 0,2 2,24' -fill none -stroke '#f0d08a70' \
    -draw 'line 0,0 155,0' -draw 'line 0,26 155,26' "$t-sel.png"
  png "$t-sel.png" "$IMG/row_sel.png"
}

# ---------------------------------------------------------------------------------------------------
# Game settings window
# ---------------------------------------------------------------------------------------------------

stage_settings() {
  local t="$WORK/set"
  # The title and every label are texts of the layout, in the player's language: none is painted here.
  frame_panel 400 310 6 "$t-f.png" '#161c2e' '#0a0d16'
  convert "$t-f.png" -fill '#00000060' -draw 'rectangle 6,6 393,34' \
    -fill none -stroke "$GOLD_MID" -draw 'line 6,35 393,35' \
    -stroke '#e0b45a30' -draw 'line 20,258 379,258' "$t-o.png"
  png8 "$t-o.png" "$IMG/settings_bg.png"
  local st
  for st in n h s sh; do
    check_option 120 22 '' check "$st" "$IMG/opt_check_$st.png"
    check_option 120 22 '' radio "$st" "$IMG/opt_radio_$st.png"
    check_option 70 22 '' radio "$st" "$IMG/opt_radio_70_$st.png"
    check_option 120 22 '800 × 600' radio "$st" "$IMG/opt_800x600_$st.png"
    check_option 120 22 '1024 × 768' radio "$st" "$IMG/opt_1024x768_$st.png"
    check_option 120 22 '1280 × 800' radio "$st" "$IMG/opt_1280x800_$st.png"
    check_option 120 22 '1280 × 768' radio "$st" "$IMG/opt_1280x768_$st.png"
  done
  for st in n h p d; do
    plate_button 110 34 "$st" '确定' 'OK' "$IMG/btn_ok_$st.png"
    plate_button 110 34 "$st" '取消' 'CANCEL' "$IMG/btn_cancel_$st.png"
    plate_button 150 26 "$st" '' '' "$IMG/btn_wide_$st.png"
    plate_button 116 26 "$st" '' '' "$IMG/btn_mid_$st.png"
  done
}

# ---------------------------------------------------------------------------------------------------
# Message box (its caption, text and button labels are the kit's, in the player's language)
# ---------------------------------------------------------------------------------------------------

stage_msgbox() {
  # The box grows with a long text and its picture is stretched: the caption band and the rule above the
  # buttons are drawn by the layout, so that they keep their place and thickness.
  frame_panel 360 180 6 "$IMG/msgbox_bg.png" '#161c2e' '#0a0d16'
  local st
  for st in n h p d; do plate_button 110 34 "$st" '' '' "$IMG/btn_plain_$st.png"; done
}

# ---------------------------------------------------------------------------------------------------
# Registration window (BMP files at the archive's top level; pure black is see-through)
# ---------------------------------------------------------------------------------------------------

# bmp IN OUT: an uncompressed 24-bit Windows 3 bitmap, the form every BMP reader understands.
bmp() { convert "$1" -alpha off -type TrueColor -compress None "BMP3:$2"; }

# register_page OUT BROWSER_X BROWSER_Y BUTTON_X BUTTON_Y ACCENT ACCENT_HI TITLE_EN: the 554x351 page.
register_page() {
  local out=$1 bx=$2 by=$3 ux=$4 uy=$5 acc=$6 acchi=$7 en=$8 t="$WORK/reg"
  local w=554 h=351
  local shape
  shape=$(chamfer_poly 1 1 $((w - 2)) $((h - 2)) 12)
  mask_from_draw "$w" "$h" "$shape" "$t-m.png"
  noise_layer "$w" "$h" 13 0.6 "$t-n.png"
  convert -size "${w}x${h}" gradient:'#1c2236'-'#0c0f18' "$t-n.png" -compose Overlay -composite \
    -fill '#10131e' -draw "rectangle $((bx - 1)),$((by - 1)) $((bx + 535)),$((by + 270))" \
    -fill none -stroke "$acc" -draw "rectangle $((bx - 2)),$((by - 2)) $((bx + 536)),$((by + 271))" \
    -stroke none -font "$CJK" -pointsize 16 -fill "$acchi" -annotate +22+25 '注册账号' \
    -font "$SANS_BOLD" -pointsize 9 -kerning 2 -fill '#a09078' -annotate +98+24 "$en" \
    -fill none -stroke "$acc" -draw "line 40,$((uy + 16)) $((ux - 14)),$((uy + 16))" \
    -draw "line $((ux + 144)),$((uy + 16)) $((w - 41)),$((uy + 16))" -stroke none -fill "$acchi" \
    -draw "polygon $((ux - 14)),$((uy + 13)) $((ux - 11)),$((uy + 16)) $((ux - 14)),$((uy + 19)) $((ux - 17)),$((uy + 16))" \
    -draw "polygon $((ux + 144)),$((uy + 13)) $((ux + 147)),$((uy + 16)) $((ux + 144)),$((uy + 19)) $((ux + 141)),$((uy + 16))" \
    "$t-m.png" -alpha off -compose CopyOpacity -composite \
    -fill none -stroke '#000000' -draw "$shape" \
    -stroke "$acc" -strokewidth 2 -draw "$(chamfer_poly 3 3 $((w - 4)) $((h - 4)) 11)" \
    -stroke '#ffffff20' -strokewidth 1 -draw "$(chamfer_poly 6 6 $((w - 7)) $((h - 7)) 9)" \
    "$t-o.png"
  # Nothing inside the shape may be pure black, or it would turn see-through.
  convert "$t-o.png" -channel RGB -level 0,100%,1 -fx 'max(u,0.035)' +channel "$t-o.png"
  convert -size "${w}x${h}" xc:black "$t-o.png" -compose Over -composite "$t-flat.png"
  bmp "$t-flat.png" "$out"
}

# register_close STATE OUT: 32x32 round close button on black.
register_close() {
  local st=$1 out=$2 t="$WORK/rclose"
  local top='#3e2e1c' bot='#140e08' rim="$GOLD_MID" glyph='#f0d8a0'
  case $st in
    hot) top='#a83a2a'; bot='#4a1008'; rim="$GOLD"; glyph='#ffffff' ;;
    click) top='#120c06'; bot='#2e2214'; glyph='#c8b080' ;;
  esac
  mask_from_draw 32 32 'circle 16,16 16,3' "$t-m.png"
  convert -size 32x32 gradient:"$top"-"$bot" "$t-m.png" -alpha off -compose CopyOpacity -composite \
    -fill none -stroke "$rim" -strokewidth 1.5 -draw 'circle 16,16 16,3' \
    -stroke "$glyph" -strokewidth 2.4 -draw 'line 11,11 21,21 line 21,11 11,21' "$t-o.png"
  convert -size 32x32 xc:black "$t-o.png" -compose Over -composite -fx 'u==0 ? 0 : max(u,0.035)' "$t-flat.png"
  bmp "$t-flat.png" "$out"
}

# register_submit STATE OUT: 130x33 gold plate, normal or pushed.
register_submit() {
  local st=$1 out=$2 t="$WORK/rsub"
  local shape
  shape=$(chamfer_poly 1 1 128 31 6)
  mask_from_draw 130 33 "$shape" "$t-m.png"
  local top='#fff0b0' bot='#a8661a' txt='#3a1c00' dy=0
  [ "$st" = pushed ] && { top='#c8984a'; bot='#7a4810'; dy=1; }
  convert -size 130x33 gradient:"$top"-"$bot" \
    \( -size 130x16 gradient:'#ffffff80'-'#ffffff00' -background none -extent 130x33 \) -compose Over -composite \
    "$t-m.png" -alpha off -compose CopyOpacity -composite \
    -fill none -stroke '#5a3208' -strokewidth 1.5 -draw "$shape" -stroke none \
    -gravity center -font "$CJK" -pointsize 14 -fill '#fff4c880' -annotate "+0+$((dy))" '立即注册' \
    -fill "$txt" -stroke "$txt" -strokewidth 0.4 -annotate "+0+$((dy - 1))" '立即注册' "$t-o.png"
  convert -size 130x33 xc:black "$t-o.png" -compose Over -composite -fx 'u==0 ? 0 : max(u,0.035)' "$t-flat.png"
  bmp "$t-flat.png" "$out"
}

stage_register() {
  register_page "$OUT/registerpage-BK.bmp" 10 36 217 308 "$GOLD_MID" "$GOLD_HI" 'CREATE  ACCOUNT'
  register_page "$OUT/register-BK.bmp" 8 40 210 313 '#8a9ab8' '#e4ecff' 'CREATE  ACCOUNT'
  for st in normal click hot; do register_close "$st" "$OUT/registerclose-$st.bmp"; done
  for st in normal pushed; do register_submit "$st" "$OUT/registerbtn-$st.bmp"; done
}

stage_main() {
  main_background "" 1000 700 190 100 576
  main_background _720 980 660 180 95 541
  main_background _600 780 560 140 75 449
}

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(main buttons panels strip popup settings msgbox register)
for s in "${stages[@]}"; do "stage_$s"; done
echo "make_art.sh: images written to $OUT"
