#!/usr/bin/env bash
# The demo: an operator site made with the operator tools, served by nginx on loopback, and a fresh game
# folder at version "0.0" whose launcher updates it to the newest version, shows the news panels and the
# server list, and enters the game. Everything lives in demo-run/ (see the README).
#
# With a display (DISPLAY set) the launcher is yours to click; without one it runs under Xvfb and plays
# itself: it waits for the update, saves screenshots, presses EnterGameBtn and checks the game started.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

step() { echo "==> $*"; }

step "1/5 Installing what is missing with apt-get (needs root; minutes the first time, seconds after)"
bash scripts/install-deps.sh
step "2/5 Building the launcher, its two libraries, the skin and the operator tools, no tests" \
  "(5 to 15 minutes the first time on two cores, seconds after)"
cmake -S "$repo" -B "$repo/build/demo" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$repo/build/demo" -j"$(nproc)" --target launcher Tidemend Register skin tarn-mkpatch tarn-scramble \
  >/dev/null
out="$repo/build/demo/out"

run="$repo/demo-run"
rm -rf "$run"
mkdir -p "$run"
step "3/5 Making the operator's site: four game versions, their packages, a signed manifest (under a minute)"
bash scripts/make-site.sh "$run/operator" "$out" >/dev/null

source scripts/lib/nginx.sh
source scripts/lib/ini.sh
xvfb_pid=
cleanup() {
  stop_nginx
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
step "4/5 Serving the site with nginx on loopback and preparing the player's game folder (seconds)"
start_nginx "$run/operator/site" "$run/nginx"
base="http://127.0.0.1:$NGINX_PORT"

# The player's folder: the launcher and its files, no game yet.
game="$run/game"
mkdir -p "$game"
cp "$out/launcher" "$out/Tidemend.so" "$out/bt.dat" "$game/"
[ -f "$out/Register.so" ] && cp "$out/Register.so" "$game/"
# The site is signed: with the operator's public key beside it, the launcher takes nothing unsigned.
cp "$run/operator/update-keys.txt" "$game/"
printf '[Setup]\r\nServerListUrl=%s/ServerList.xml\r\nNewUpdateVersionUrl1=%s/patch.xml\r\nVersion=0.0\r\nLVersion=1.1\r\n' \
  "$base" "$base" >"$game/tarn.ini"
# The web panels' addresses arrive scrambled, as an operator delivers them.
cat >"$run/web.plain" <<INI
[Web]
WebsiteUrl=$base/get_web/new_top.html
LeftUrl=$base/get_web/new_left.html
Left600Url=$base/get_web/new_left_s.html
RightUrl=$base/get_web/new_right.html
Right600Url=$base/get_web/new_right_s.html
TopUrl=$base/get_web/new_top.html
Top600Url=$base/get_web/new_top_s.html
RegisterUrl=$base/reg.html
INI
"$out/tarn-scramble" scramble "$run/web.plain" "$game/web.ini"

# The demo client (tarn.exe) reads tarn.ini through the products' INI engine, found here.
export TARN_SOURCE_DIR=$repo TARN_OUT_DIR=$out

echo "Operator site: $base (files in $run/operator/site)"
echo "Game folder:   $game"

step "5/5 The launcher updates the game folder to 1.3 and enters the game (about a minute)"
if [ -n "${DISPLAY:-}" ]; then
  echo "Starting the launcher; close it or enter the game to end the demo."
  "$game/launcher" 2>"$run/launcher-stderr.log"
  exit 0
fi

# No display: a virtual one, and the demo plays itself.
source "$repo/scripts/lib/xvfb.sh"
start_xvfb "$run" || { echo "Xvfb did not start"; exit 1; }
xvfb_pid=$XVFB_PID

# libcurl's trace and the toolkit's notes go to a file rather than the terminal.
(cd "$run" && "$game/launcher" 2>"$run/launcher-stderr.log") &
launcher_pid=$!
win=
for _ in $(seq 1 100); do
  win=$(xwininfo -root -tree 2>/dev/null | awk '/"Tarn/ {print $1; exit}')
  [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "the launcher window did not appear"; exit 1; }

for _ in $(seq 1 300); do
  grep -q '^Version=1.3' "$game/version.ini" 2>/dev/null && break
  sleep 0.2
done
sleep 3  # let the panels and the server list settle
import -window root "$run/screenshot-updated.png"
echo "Updated to $(ini "$game/version.ini" Version Version); screenshot: $run/screenshot-updated.png"

# Press EnterGameBtn where the skin puts it.
eval "$(xdotool getwindowgeometry --shell "$win")"
pos=$(unzip -p "$game/bt.dat" launcherSkin.xml | grep -o 'name="EnterGameBtn"[^>]*pos="[0-9,]*"' | grep -o 'pos="[0-9,]*"' | tr -dc '0-9,')
IFS=, read -r bx by bw bh <<<"$pos"
xdotool mousemove $((X + bx + bw / 2)) $((Y + by + bh / 2)) click 1
for _ in $(seq 1 100); do [ -f "$game/tarn-started.txt" ] && break; sleep 0.1; done
sleep 1
import -window root "$run/screenshot-game.png" 2>/dev/null || true
wait "$launcher_pid" || true
if [ -f "$game/tarn-started.txt" ]; then
  echo "The game started:"
  sed 's/^/  /' "$game/tarn-started.txt"
else
  echo "The game did not start; see $game/run.log"
  exit 1
fi
