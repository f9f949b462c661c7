#!/usr/bin/env bash
# What the player sees of the real launcher under Xvfb, judged on the pixels the X server shows:
#   first    the main window's first frame, taken by first_frame at the map notification before the
#            launcher can paint, shows the skin, not black; again under a window manager (openbox)
#   strip    on a screen of each skin variant's class (1024x768, 1280x720, 800x600) the update strip's
#            status line is written at least at the body size and nowhere the progress marker passes
#            (a screenshot each is kept)
#   offline  a news panel whose server refuses connections shows its loading surface, never an empty
#            white browser, and the offline page well before the browser's 30 s load limit
# Every address points at loopback. Every wait polls X, run.log or a process, bounded in count.
# Usage: launcher_paint.sh OUT_DIR ARTIFACT_DIR FIRST_FRAME
set -uo pipefail
out=$(cd "$1" && pwd)
artifacts=$2
first_frame=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)
checks="$repo/tests/gui/screen_checks.py"
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/tarn-paint-XXXXXX)
xvfb_pid=
screen_pid=
wm_pid=
launcher_pid=
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$screen_pid" ] && kill "$screen_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$repo/tests/support/x_checks.sh" xwininfo import python3
ticks=300
source "$repo/tests/gui/launcher_driver.sh"

# A loopback port that was free a moment ago: connections to it are refused.
refused=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# refused_instance DIR: the launcher and its files; every address it knows is the refused port.
refused_instance() {
  instance "$1"
  printf '[Setup]\r\nVersion=1.0\r\nLVersion=1.0\r\n' >"$1/tarn.ini"
  local url="http://127.0.0.1:$refused/"
  printf '[Addr]\r\nServerListUrl1=%s\r\nServerListUrl2=%s\r\nUpdateVersionUrl1=%s\r\nUpdateVersionUrl2=%s\r\n' \
    "$url" "$url" "$url" "$url" >"$1/Do.ini"
  {
    printf '[Web]\r\n'
    for key in WebsiteUrl RechargeUrl RegisterUrl BBSUrl Web404Url TopUrl Top600Url RightUrl Right600Url \
      LeftUrl Left600Url; do
      printf '%s=%spage.html\r\n' "$key" "$url"
    done
  } >"$1/web.ini"
}

# own_screen WIDTHxHEIGHT: a further Xvfb of that size becomes DISPLAY (the one of x_checks.sh stays).
own_screen() {
  [ -n "$screen_pid" ] && kill "$screen_pid" 2>/dev/null
  : >"$work/screen-display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset -br 3>"$work/screen-display" >/dev/null 2>&1 &
  screen_pid=$!
  until_true 100 grep -q . "$work/screen-display" || return 1
  export DISPLAY=":$(head -n 1 "$work/screen-display")"
}

# start DIR [first-frame PPM]: starts the launcher of the folder (with first_frame watching for its
# window first when asked); mapped holds first_frame's "X Y W H" of the window then.
start() {
  local dir=$1
  mapped=
  if [ $# -gt 1 ]; then
    coproc FRAME { exec "$first_frame" Tarn "$2" 60; }
    read -r -t 10 _ <&"${FRAME[0]}"  # "listening"
  fi
  "$dir/launcher" >"$dir/launcher.out" 2>&1 &
  launcher_pid=$!
  if [ $# -gt 1 ]; then read -r -t 60 mapped <&"${FRAME[0]}"; fi
  return 0
}

stop() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
  launcher_pid=
}

# main_place: waits (bounded) until X shows the launcher's main window; X and Y are its place then.
main_place() {
  local w
  w=$(main_window) && window_place "$w"
}

shot() { import -window root -depth 8 "ppm:$1" 2>/dev/null; }

# --- first: the first frame is the skin ---
first_case() {  # first_case LABEL
  local dir="$work/first-$1"
  refused_instance "$dir"
  start "$dir" "$work/first-$1.ppm"
  check "first ($1): the main window was mapped" test -n "$mapped"
  check "first ($1): its first frame shows the skin, not black" python3 "$checks" black "$work/first-$1.ppm" 20
  convert "$work/first-$1.ppm" "$artifacts/paint-first-frame-$1.png" 2>/dev/null
  stop
}
first_case bare
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  until_true 100 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"
  first_case openbox
  kill "$wm_pid" 2>/dev/null
  wait "$wm_pid" 2>/dev/null
  wm_pid=
else
  echo "skip first (openbox): no window manager installed"
fi

# --- offline: a refused panel gives way to the offline page at once, never white ---
dir="$work/offline"
refused_instance "$dir"
start "$dir" "$work/offline-first.ppm"
check "offline: the main window was mapped" test -n "$mapped"
main_place
rect=$(python3 "$checks" panel-rect "$dir/bt.dat" full "$X" "$Y")
state=
white=0
since=
elapsed_ms=0
begun=$(date +%s%N)
# Pictures of the panel: its loading surface shows as it asks for its page, and then the offline page
# before the browser's 30 s load limit, the time a failure would take if it were not seen (the limit
# starts with the load, after the surface shows). Each picture counts from the moment it was taken; the
# launcher gets 30 s to show the panel at all. The panel's page processes run at background priority,
# so on a busy machine the page may take a good part of that time.
for _ in $(seq 1 300); do
  taken=$(date +%s%N)
  import -window root -crop "$rect" -depth 8 "ppm:$work/offline.ppm" 2>/dev/null || continue
  state=$(python3 "$checks" panel "$work/offline.ppm" | awk '{print $1}')
  [ "$state" = white ] && white=$((white + 1))
  [ -z "$since" ] && [ "$state" = loading ] && since=$taken
  [ -n "$since" ] && elapsed_ms=$(((taken - since) / 1000000))
  [ "$state" = offline ] || [ "$elapsed_ms" -ge 30000 ] && break
  [ -z "$since" ] && [ $(((taken - begun) / 1000000)) -ge 30000 ] && break
  [ -z "$since" ] && sleep 0.1
done
check "offline: the panel shows its loading surface first" test -n "$since"
check "offline: then the offline page ($elapsed_ms ms later)" test "$state" = offline
check "offline: before the 30 s load limit" test "$elapsed_ms" -lt 30000
check "offline: never an empty white browser ($white white pictures)" test "$white" = 0
convert "$work/offline.ppm" "$artifacts/paint-offline.png" 2>/dev/null
stop

# --- strip: per variant, the status line at the body size and away from the marker ---
strip_case() {  # strip_case VARIANT WIDTHxHEIGHT
  local variant=$1 dir="$work/strip-$1"
  if ! own_screen "$2"; then
    check "strip ($variant): a $2 screen" false
    return
  fi
  refused_instance "$dir"
  start "$dir"
  check "strip ($variant): the main window appears" main_place
  # The update engine writes the status line once it has tried its server; run.log says when. The
  # picture may follow a moment later.
  check "strip ($variant): the status line is written" until_true 600 grep -q "strip: " "$dir/run.log"
  local result code
  for _ in $(seq 1 100); do
    shot "$work/strip.ppm" || continue
    result=$(python3 "$checks" strip "$work/strip.ppm" "$dir/bt.dat" "$variant" "$X" "$Y")
    code=$?
    [ "$code" != 2 ] && break
    sleep 0.1
  done
  check "strip ($variant): $(echo "$result" | tr '\n' ' ')" test "$code" = 0
  convert "$work/strip.ppm" "$artifacts/paint-strip-$variant.png" 2>/dev/null
  stop
}
strip_case full 1024x768
strip_case medium 1280x720
strip_case small 800x600

[ "$failed" -eq 0 ] || for f in "$work"/*/launcher.out; do echo "--- $f"; tail -n 20 "$f"; done
finish
