#!/usr/bin/env bash
# The registration window in the real launcher under Xvfb, driven with xdotool, against a registration
# page served on loopback (register_page_server). The launcher is started from another working folder.
#   1  RegisterBtn opens "UIRegisterWin" on the page; the submit button stores the name in tarn.ini, the
#      window closes and the launcher's update strip confirms the account
#   2  a second press opens a fresh window with a freshly loaded page; success keeps the stored name
#   3  the close button closes without writing anything
#   4  a page at a refused address gives way to the launcher's dark offline page at once, not a white one
#   5  the launcher still ends with exit code 0, and nothing landed in the working folder
# Every wait polls X, the files or the page server's log, bounded in count.
# Usage: register_gui.sh OUT_DIR ARTIFACT_DIR PAGE_SERVER
set -uo pipefail
out=$(cd "$1" && pwd)
artifacts=$2
page_server=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/tarn-reg-gui-XXXXXX)
xvfb_pid=
server_pid=
launcher_pid=
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$repo/tests/support/x_checks.sh" xdotool xwininfo import python3
source "$repo/tests/gui/launcher_driver.sh"

# The page server, its log of what it was asked.
served="$work/served.log"
: >"$served"
coproc SERVER { exec "$page_server" "$served"; }
server_pid=$SERVER_PID
read -r -t 10 port <&"${SERVER[0]}"
check "the page server listens" test -n "${port:-}"
page() { printf '[Web]\r\nRegisterUrl=http://127.0.0.1:%s/reg.php?name=%s\r\n' "$port" "$1" >"$inst/web.ini"; }
served_line() { grep -qx "$1" "$served"; }

inst="$work/instance"
mkdir -p "$work/elsewhere"
instance "$inst"
cp "$out/Register.so" "$inst/"
printf '[Setup]\r\nVersion=1.0\r\nLVersion=1.0\r\n' >"$inst/tarn.ini"
page alice
(cd "$work/elsewhere" && exec "$inst/launcher") >"$work/launcher.out" 2>&1 &
launcher_pid=$!

# The main window takes input once the kit has shown it where it wants it and its first paint has
# prepared the child windows (a sanitizer build takes its time over both).
main=$(ticks=600 main_window)
check "the launcher's main window appears" test -n "$main"
until_true 600 grep -q "finish  launcher OnPrepare!" "$inst/run.log"
eval "$(xdotool getwindowgeometry --shell "$main")"
mx=$X my=$Y
read -r rx ry < <(python3 "$repo/tests/gui/skin_points.py" "$inst/bt.dat" "$X" "$Y" RegisterBtn)

reg=
find_reg() { reg=$(xdotool search --onlyvisible --name '^UIRegisterWin$' 2>/dev/null | head -1); [ -n "$reg" ]; }
no_reg() { ! xdotool search --onlyvisible --name '^UIRegisterWin$' >/dev/null 2>&1; }
click() { xdotool mousemove "$1" "$2" click 1; }
# press_register: presses RegisterBtn until the registration window shows (a press made while the main
# window is still settling may be lost); wx wy ww wh are then its place and size.
press_register() {
  for _ in $(seq 1 5); do
    click "$rx" "$ry"
    until_true 300 find_reg && break
  done
  [ -n "$reg" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$reg")"
  wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
}
# open_window NAME: opens the window; the page server then sees the page asked for NAME.
open_window() { press_register && until_true 200 served_line "GET $1"; }
# submit NAME: clicks the submit button until the server got the form (the page may still be loading
# when the first click comes), then waits for the window to close.
submit() {
  local sx=$((wx + 217 + 65)) sy=$((wy + 308 + 16))
  for _ in $(seq 1 30); do
    click "$sx" "$sy"
    until_true 10 served_line "POST $1" && break
  done
  served_line "POST $1" && until_true 100 no_reg
}
account() { grep -a '^AccountId=' "$inst/tarn.ini" | tr -d '\r'; }

# colour X Y: the screen's colour there, as RRGGBB.
colour() {
  local p
  p=$(pixel "$1" "$2") && [ -n "$p" ] && echo "${p#\#}"
}
drawn() { test "$(colour "$1" "$2")" = "$3"; }
# The launcher behind the window, once painted: neither the screen's black nor the window's own colour.
launcher_shows() { local p; p=$(colour "$1" "$2") && [ "$p" != 000000 ] && [ "$p" != 202428 ]; }
# near X Y RRGGBB: the screen's colour there is that one, give or take a little in each channel.
near() {
  local p c
  p=$(colour "$1" "$2") || return 1
  for c in 0 2 4; do
    local d=$((16#${p:$c:2} - 16#${3:$c:2}))
    [ "${d#-}" -le 6 ] || return 1
  done
}

# --- 1: registration stores the name ---
check "1: RegisterBtn opens UIRegisterWin on the page" open_window alice
check "1: the window is 554 x 351, centred on the screen" test "$ww x $wh @ $wx,$wy" = "554 x 351 @ 363,336"
check "1: the close button is drawn" until_true 50 drawn $((wx + 530)) $((wy + 18)) F0D8A0
# Black is see-through: in the background the launcher shows through the cut corner, and the
# background shows through the black corner of the close button's image.
check "1: the window takes the shape of its background" until_true 50 launcher_shows $((wx + 1)) $((wy + 1))
check "1: black in the button images is not drawn" drawn $((wx + 514)) $((wy + 2)) 72582E
cp "$work/shot.png" "$artifacts/register-window.png"
check "1: the submit button registers and the window closes" submit alice
check "1: the account name is in the launcher's tarn.ini" until_true 50 test "$(account)" = "AccountId=alice"
# The launcher confirms the new account in its update strip once the window has gone.
notice_shows() {
  import -window root -depth 8 "ppm:$work/screen.ppm" 2>/dev/null &&
    python3 "$repo/tests/gui/screen_checks.py" notice "$work/screen.ppm" "$inst/bt.dat" full "$mx" "$my" >/dev/null
}
check "1: the update strip confirms the account" until_true 50 notice_shows
import -window root "$artifacts/register-confirmed.png" 2>/dev/null

# --- 2: a second press, a fresh page, the stored name stays ---
page bob
reg=
check "2: a second press opens a fresh window on a freshly loaded page" open_window bob
check "2: its registration succeeds and the window closes" submit bob
check "2: the stored name is not replaced" test "$(account)" = "AccountId=alice"

# --- 3: the close button writes nothing ---
page carol
reg=
before=$(md5sum <"$inst/tarn.ini")
check "3: a third press opens the window" open_window carol
click $((wx + 514 + 16)) $((wy + 2 + 16))
check "3: the close button closes the window" until_true 100 no_reg
check "3: tarn.ini is untouched" test "$(md5sum <"$inst/tarn.ini")" = "$before"
check "3: nothing was posted" bash -c "! grep -q '^POST carol' '$served'"

# --- 4: a refused address shows the offline page ---
# A port that was free a moment ago: nothing listens there, so the connection is refused.
refused=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Web]\r\nRegisterUrl=http://127.0.0.1:%s/reg.php\r\n' "$refused" >"$inst/web.ini"
reg=
check "4: a press opens the window on a refused address" press_register
# The offline page's own dark ground fills the browser's lower corners (the browser is at 10,36, 535 x
# 270): neither the window's colour behind the browser nor a browser's white error page; and its bright
# title shows, which the loading surface on a ground of the same darkness lacks.
offline_shows() {
  near $((wx + 14)) $((wy + 300)) 0D111C && near $((wx + 540)) $((wy + 300)) 0D111C &&
    import -window root -crop "535x270+$((wx + 10))+$((wy + 36))" -depth 8 "ppm:$work/browser.ppm" 2>/dev/null &&
    [ "$(python3 "$repo/tests/gui/screen_checks.py" panel "$work/browser.ppm" | awk '{print $1}')" = offline ]
}
check "4: the browser shows the dark offline page" until_true 100 offline_shows
cp "$work/shot.png" "$artifacts/register-offline.png"
click $((wx + 514 + 16)) $((wy + 2 + 16))
check "4: the close button still closes the window" until_true 100 no_reg

# --- 5: the launcher goes on and ends cleanly ---
eval "$(xdotool getwindowgeometry --shell "$main")"
read -r cx cy < <(python3 "$repo/tests/gui/skin_points.py" "$inst/bt.dat" "$X" "$Y" CloseBtn)
click "$cx" "$cy"
ended() { ! kill -0 "$launcher_pid" 2>/dev/null; }
check "5: CloseBtn ends the launcher" until_true 200 ended
wait "$launcher_pid"
code=$?
launcher_pid=
check "5: with exit code 0" test "$code" = 0
check "5: nothing was written to the working folder" test -z "$(ls -A "$work/elsewhere")"
[ "$failed" -eq 0 ] || { echo "--- launcher output"; tail -30 "$work/launcher.out"; echo "--- served"; cat "$served"; }

finish
