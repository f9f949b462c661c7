#!/usr/bin/env bash
# The real launcher in a real window under Xvfb, driven with xdotool:
#   close    it shows its main window (a screenshot is kept), CloseBtn ends it with exit code 0, and
#            run.log holds its first lines
#   play     the player picks a server in the popup and presses EnterGameBtn: tarn.exe starts with "ws",
#            the launcher's working directory and the chosen server in tarn.ini; the launcher exits 0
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

command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb or xdotool missing"; exit 1; }
for n in $(seq 140 180); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Under the sanitizer build the toolkit's own one-time allocations at exit are not ours to judge; the
# headless suites check our code for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

passed=0
failed=0
check() { if "${@:2}"; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi; }

instance() {  # instance DIR: the launcher and its files, nothing else
  mkdir -p "$1"
  cp "$out/launcher" "$out/Tidemend.so" "$out/bt.dat" "$1/"
}

# Waits (bounded) for the launcher's main window; prints its id.
main_window() {
  local w
  for _ in $(seq 1 150); do
    # The title is UTF-8 ("Tarn游戏"), which xdotool's name search does not match: ask xwininfo.
    w=$(xwininfo -root -tree 2>/dev/null | awk '/"Tarn/ {print $1; exit}')
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}

# Waits (bounded, 20 s) for a process to end; prints its exit code.
exit_code() {
  local pid=$1
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo $?; return 0; }
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  echo "still running"
}

click_at() { xdotool mousemove "$1" "$2" sleep 0.2 click 1; sleep 0.4; }

# --- close ---
A="$work/close"
instance "$A"
"$A/launcher" >"$work/close.out" 2>&1 &
pid=$!
win=$(main_window)
check "close: the main window appears" test -n "$win"
sleep 2
import -window root "$artifacts/launcher-main.png" 2>/dev/null
check "close: a screenshot is kept" test -s "$artifacts/launcher-main.png"
eval "$(xdotool getwindowgeometry --shell "$win")"
read -r cx cy < <(python3 "$repo/tests/gui/skin_points.py" "$A/bt.dat" "$X" "$Y" CloseBtn)
click_at "$cx" "$cy"
check "close: CloseBtn ends the launcher with exit code 0" test "$(exit_code "$pid")" = 0
check "close: run.log holds launcher started!" grep -q "launcher started!" "$A/run.log"
check "close: run.log holds launcher Init!" grep -q "launcher Init!" "$A/run.log"

# --- play ---
B="$work/play"
instance "$B"
cp "$repo/scripts/demo-game.sh" "$B/tarn.exe"
chmod +x "$B/tarn.exe"
printf '[Setup]\r\nVersion=1.0\r\nLVersion=1.0\r\n' >"$B/tarn.ini"
cat >"$B/ServerList.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<tarn>
  <area pid="1" name="一区">
    <server sid="101" name="风暴之眼" address="127.0.0.1" port="7101" chargeIp="127.0.0.11"/>
    <server sid="102" name="潮汐神殿" address="127.0.0.2" port="7102" chargeIp="127.0.0.12"/>
    <server sid="103" name="落日海湾" address="127.0.0.3" port="7103" chargeIp="127.0.0.13"/>
  </area>
  <area pid="2" name="二区"><server sid="201" name="北境要塞" address="127.0.0.4" port="7201" chargeIp="127.0.0.14"/></area>
  <area pid="3" name="三区"/>
</tarn>
XML
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && exec "$B/launcher") >"$work/play.out" 2>&1 &
pid=$!
win=$(main_window)
check "play: the main window appears" test -n "$win"
sleep 2
eval "$(xdotool getwindowgeometry --shell "$win")"
read -r sx sy < <(python3 "$repo/tests/gui/skin_points.py" "$B/bt.dat" "$X" "$Y" update:ServerBtn)
click_at "$sx" "$sy"
import -window root "$artifacts/launcher-popup.png" 2>/dev/null
read -r rx ry < <(python3 "$repo/tests/gui/skin_points.py" "$B/bt.dat" "$X" "$Y" "row:1of3")
click_at "$rx" "$ry"
check "play: the pressed row is saved to tarn.ini" grep -q "ServerSid=102" "$B/tarn.ini"
read -r ex ey < <(python3 "$repo/tests/gui/skin_points.py" "$B/bt.dat" "$X" "$Y" EnterGameBtn)
click_at "$ex" "$ey"
check "play: the launcher exits with code 0" test "$(exit_code "$pid")" = 0
for _ in $(seq 1 100); do grep -q "ServerSid=" "$B/tarn-started.txt" 2>/dev/null && break; sleep 0.1; done
check "play: tarn.exe started with ws" grep -qx "args=ws" "$B/tarn-started.txt"
check "play: in the launcher's working directory" grep -qx "cwd=$work/elsewhere" "$B/tarn-started.txt"
check "play: with the chosen server in tarn.ini" grep -qx "ServerAddr=127.0.0.2" "$B/tarn-started.txt"
check "play: and its port, charge address and sid" \
  bash -c "grep -qx 'ServerPort=7102' '$B/tarn-started.txt' && grep -qx 'ChargeUrl=127.0.0.12' '$B/tarn-started.txt' && grep -qx 'ServerSid=102' '$B/tarn-started.txt'"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
