#!/usr/bin/env bash
# The real launcher in a real window under Xvfb, driven with xdotool:
#   close    it shows its main window (a screenshot is kept), CloseBtn ends it with exit code 0, and
#            run.log holds its first lines
#   play     the player picks a server in the popup and presses EnterGameBtn: tarn.exe starts with "ws",
#            the launcher's working directory and the chosen server in tarn.ini; the launcher exits 0
#   english  with Language=en the settings window offers the language switch with English chosen, and a
#            box (there is no tarn.exe to start) is the skin's own window centred on the main window,
#            captioned in English, while the main window stays painted beside and under it
# Usage: launcher_gui.sh OUT_DIR ARTIFACT_DIR
set -uo pipefail
out=$(cd "$1" && pwd)
artifacts=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/tarn-gui-XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  pkill -f "$work/" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$repo/tests/support/x_checks.sh" xdotool import xwininfo
source "$repo/tests/gui/launcher_driver.sh"

# --- close ---
A="$work/close"
instance "$A"
"$A/launcher" >"$work/close.out" 2>&1 &
pid=$!
win=$(main_window)
check "close: the main window appears" test -n "$win"
# OnPrepare runs at the first paint: the window has been drawn once it is logged.
check "close: the first paint prepared the window" wait_for_line "$A/run.log" "finish  launcher OnPrepare!"
import -window root "$artifacts/launcher-main.png" 2>/dev/null
check "close: a screenshot is kept" test -s "$artifacts/launcher-main.png"
eval "$(xdotool getwindowgeometry --shell "$win")"
read -r cx cy < <(python3 "$repo/tests/gui/skin_points.py" "$A/bt.dat" "$X" "$Y" CloseBtn)
click_at "$cx" "$cy"
wait_exit "$pid"
check "close: CloseBtn ends the launcher with exit code 0 (got $code)" test "$code" = 0
check "close: run.log holds launcher started!" grep -q "launcher started!" "$A/run.log"
check "close: run.log holds launcher Init!" grep -q "launcher Init!" "$A/run.log"

# --- play ---
B="$work/play"
instance "$B"
cp "$repo/scripts/demo-game.sh" "$B/tarn.exe"
chmod +x "$B/tarn.exe"
printf '[Setup]\r\nVersion=1.0\r\nLVersion=1.0\r\n' >"$B/tarn.ini"
server_list "$B"
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && exec "$B/launcher") >"$work/play.out" 2>&1 &
pid=$!
win=$(main_window)
check "play: the main window appears" test -n "$win"
check "play: the first paint prepared the window" wait_for_line "$B/run.log" "finish  launcher OnPrepare!"
# The server-list thread disables EnterGameBtn when it starts; the choice is made once it has given up
# (there is no server to ask here), so that the choice's enabling comes last.
check "play: the server-list thread has run" wait_for_line "$B/run.log" "DownLoadServerListFile faiure!"
eval "$(xdotool getwindowgeometry --shell "$win")"
check "play: ServerBtn opens the server popup" open_server_popup "$B" "$X" "$Y"
import -window root "$artifacts/launcher-popup.png" 2>/dev/null
# The choice is saved and EnterGameBtn enabled by the same press.
check "play: the pressed row is saved to tarn.ini" pick_server_row "$B"
press_play "$B" "$X" "$Y"
wait_exit "$pid"
check "play: the launcher exits with code 0 (got $code)" test "$code" = 0
wait_for_line "$B/tarn-started.txt" "ServerSid="
check "play: tarn.exe started with ws" grep -qx "args=ws" "$B/tarn-started.txt"
check "play: in the launcher's working directory" grep -qx "cwd=$work/elsewhere" "$B/tarn-started.txt"
check "play: with the chosen server in tarn.ini" grep -qx "ServerAddr=127.0.0.2" "$B/tarn-started.txt"
check "play: and its port, charge address and sid" \
  bash -c "grep -qx 'ServerPort=7102' '$B/tarn-started.txt' && grep -qx 'ChargeUrl=127.0.0.12' '$B/tarn-started.txt' && grep -qx 'ServerSid=102' '$B/tarn-started.txt'"

# --- english ---
C="$work/english"
instance "$C"
printf '[Setup]\r\nVersion=1.0\r\nLVersion=1.0\r\nLanguage=en\r\n' >"$C/tarn.ini"
server_list "$C"
(cd "$C" && exec "$C/launcher") >"$work/english.out" 2>&1 &
pid=$!
win=$(main_window)
check "english: the main window appears" test -n "$win"
check "english: the first paint prepared the window" wait_for_line "$C/run.log" "finish  launcher OnPrepare!"
check "english: the server-list thread has run" wait_for_line "$C/run.log" "DownLoadServerListFile faiure!"
eval "$(xdotool getwindowgeometry --shell "$win")"
MX=$X MY=$Y MW=$WIDTH MH=$HEIGHT
read -r gx gy < <(python3 "$repo/tests/gui/skin_points.py" "$C/bt.dat" "$MX" "$MY" GameSetBtn)
# The centres of the two language options' round marks (left edge 2, 14 pixels wide, in 22 high).
read -r zx zy ex ey cx cy < <(python3 "$repo/tests/gui/skin_points.py" "$C/bt.dat" "$MX" "$MY" \
  "settings:LangZhOption@9,11" "settings:LangEnOption@9,11" settings:CancelBtn | tr '\n' ' ')
click_at "$gx" "$gy"
chosen=$(skin_pixel "$C/bt.dat" images/opt_radio_s.png 9 11)
other=$(skin_pixel "$C/bt.dat" images/opt_radio_n.png 9 11)
check "english: the settings show English chosen" wait_for_pixel "$ex" "$ey" "$chosen"
check "english: and Chinese offered beside it" test "$(pixel "$zx" "$zy")" = "$other"
import -window root "$artifacts/launcher-settings-en.png" 2>/dev/null
click_at "$cx" "$cy"
# What lies under the settings there is a web panel, whose page may have changed meanwhile.
check "english: CancelBtn closes the settings" wait_for_change "$ex" "$ey" "$chosen"

check "english: ServerBtn opens the server popup" open_server_popup "$C" "$MX" "$MY"
check "english: the pressed row is saved to tarn.ini" pick_server_row "$C"
# Points of the main window's own picture: one the box will cover (between the top and news panels, so no
# web page changes it meanwhile), two it leaves free.
covered_x=$((MX + 330)) covered_y=$((MY + 320))
covered=$(pixel "$covered_x" "$covered_y")
free1=$(pixel $((MX + 30)) $((MY + 100)))
free2=$(pixel $((MX + 900)) $((MY + 150)))
press_play "$C" "$MX" "$MY"
box=$(titled_window Error)
check "english: no tarn.exe, so a box captioned in English appears" test -n "$box"
if [ -n "$box" ]; then
  eval "$(xdotool getwindowgeometry --shell "$box")"
  check "english: the box is centred on the main window (box $X,$Y ${WIDTH}x$HEIGHT)" \
    test $(((2 * X + WIDTH) - (2 * MX + MW))) -ge -2 -a $(((2 * X + WIDTH) - (2 * MX + MW))) -le 2 \
    -a $(((2 * Y + HEIGHT) - (2 * MY + MH))) -ge -2 -a $(((2 * Y + HEIGHT) - (2 * MY + MH))) -le 2
  check "english: the box has the skin's size" test "$WIDTH" = 360 -a "$HEIGHT" = 180
  background=$(skin_pixel "$C/bt.dat" images/msgbox_bg.png 12 150)
  check "english: the box shows the skin's picture" wait_for_pixel $((X + 12)) $((Y + 150)) "$background"
  import -window root "$artifacts/launcher-box-en.png" 2>/dev/null
  check "english: beside the box the main window stays painted" \
    test "$(pixel $((MX + 30)) $((MY + 100)))" = "$free1" -a "$(pixel $((MX + 900)) $((MY + 150)))" = "$free2"
  # Moved aside, the box uncovers the main window, which paints what lay under it while the box waits.
  xdotool windowmove "$box" 0 0
  check "english: the main window paints what the box uncovers" wait_for_pixel "$covered_x" "$covered_y" "$covered"
  check "english: the box still waits for its answer" test -n "$(titled_window Error)"
  click_at 180 153
  wait_exit "$pid"
  check "english: OK ends the launcher with code 0 (got $code)" test "$code" = 0
else
  kill "$pid" 2>/dev/null
fi

if [ "$failed" -ne 0 ]; then
  for f in "$work"/*.out "$A/run.log" "$B/run.log" "$B/tarn-started.txt" "$B/tarn.ini" "$C/run.log"; do [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }; done
fi
finish
