#!/usr/bin/env bash
# The real launcher under Xvfb against update servers that lie, are away or stall; the player is never
# locked out and always reads what happens (in English here: Language=en):
#   digest    a package whose bytes do not match the manifest's MD5, at two starts in a row: each time a
#             box says so, the launcher stays, run.log names the file with both digests, the strip says
#             the player can still play, and the game starts from EnterGameBtn; nothing is recorded or
#             left of the bad file
#   away      no update server answers (the port refuses connections): the strip says so with the time
#             to the next try, and the game starts from EnterGameBtn
#   back      the same, then the server comes: the launcher's next try installs the update
#   progress  a package sent slowly and then held: the strip shows the version, file 1 of 1, MB done of
#             the total and a speed, then that it waits for the server; released, the update installs
#   repair    a 1.3 folder with a file deleted and a byte of an archive record changed, started with
#             --repair: the strip shows the check and how it ended, run.log what was mended, the folder
#             is the release again and the game starts
# run.log keeps each new kind of status line the strip shows ("strip: ..."): that is what is read here.
# Usage: launcher_update_gui.sh OUT_DIR
set -uo pipefail
out=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/tarn-update-gui-XXXXXX)
xvfb_pid=
servers=()
cleanup() {
  for p in "${servers[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  pkill -9 -f "$work/" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$repo/tests/support/x_checks.sh" xdotool import xwininfo
source "$repo/tests/gui/launcher_driver.sh"
mkpatch="$out/tarn-mkpatch"

source "$repo/scripts/lib/ini.sh"
at_version() { [ "$(ini "$1/version.ini" Version Version)" = "$2" ]; }  # at_version DIR VERSION

# The site: version 1.0 of the demo's game folder, and a patch to 1.1 that brings 3 MiB of music that
# does not compress; unsigned (the instances trust no key).
bash "$repo/scripts/make-site.sh" "$work/s" "$out" >/dev/null
mkdir -p "$work/v11"
cp -a "$work/s/versions/1.0/." "$work/v11/"
mkdir -p "$work/v11/music"
head -c $((3 << 20)) /dev/urandom >"$work/v11/music/theme.ogg"
"$mkpatch" diff "$work/s/versions/1.0" "$work/v11" "$work/c11.upd" >/dev/null
good="$work/good"
"$mkpatch" manifest "$good" patch 1.1 "$work/c11.upd" >/dev/null 2>&1
"$mkpatch" manifest "$good" launcher 1.1 "$work/s/packages/L11.upd" >/dev/null 2>&1
bad="$work/bad"
cp -a "$good" "$bad"
package=$(find "$bad/client" -name 'c11.upd')
# One byte inverted, so that it differs whatever it was (a byte set to a fixed value was already that
# value in one package of 256, and the bad server then served the good package).
byte=$(od -An -tu1 -j $((1 << 20)) -N 1 "$package" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xFF)))" | dd of="$package" bs=1 seek=$((1 << 20)) conv=notrunc 2>/dev/null
expected_md5=$(md5sum "$work/c11.upd" | cut -d' ' -f1)
actual_md5=$(md5sum "$package" | cut -d' ' -f1)
[ "$expected_md5" != "$actual_md5" ] || { echo "the bad package is not bad"; exit 1; }

# Serves a site on loopback; sets port. serve NAME ROOT [held_http.py options...]
serve() {
  python3 "$repo/tests/support/held_http.py" "$2" "$work/$1.port" "${@:3}" &
  servers+=($!)
  until_true 200 test -s "$work/$1.port" || return 1
  port=$(cat "$work/$1.port")
}

# A 1.0 game folder with the launcher, its local server list and an update address.
game() {  # game DIR PORT
  instance "$1"
  cp -a "$work/s/versions/1.0/." "$1/"
  server_list "$1"
  printf '[Setup]\r\nNewUpdateVersionUrl1=http://127.0.0.1:%s/patch.xml\r\nLanguage=en\r\n' "$2" >"$1/tarn.ini"
  printf '[Version]\r\nVersion=1.0\r\nLVersion=1.1\r\n' >"$1/version.ini"
}

# Starts the launcher of DIR (with the options given) and waits for its painted main window; sets pid,
# MX and MY.
start() {  # start DIR [OPTION...]
  "$1/launcher" "${@:2}" >>"$work/$(basename "$1").out" 2>&1 &
  pid=$!
  local win
  win=$(main_window) || return 1
  wait_for_line "$1/run.log" "finish  launcher OnPrepare!" || return 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  MX=$X MY=$Y
}

# Chooses a server, presses EnterGameBtn and waits for the launcher to end and the game to start.
play() {  # play DIR
  rm -f "$1/tarn-started.txt"
  choose_server "$1" "$MX" "$MY" || return 1
  press_play "$1" "$MX" "$MY"
  wait_exit "$pid"
  [ "$code" = 0 ] || { echo "  launcher ended with $code"; return 1; }
  wait_for_line "$1/tarn-started.txt" "ServerSid=102"
}

strip_says() { grep -Eq "strip: $2" "$1/run.log"; }
no_part_left() { [ -z "$(find "$1" -name '*.part' -o -name 'c11.upd')" ]; }

# --- digest ---
serve bad "$bad"
D="$work/digest"
game "$D" "$port"
for run in 1 2; do
  check "digest $run: the main window appears" start "$D"
  box=$(titled_window Error)
  check "digest $run: a box tells the player" test -n "$box"
  if [ -n "$box" ]; then
    eval "$(xdotool getwindowgeometry --shell "$box")"
    click_at $((X + 180)) $((Y + 153))
  fi
  check "digest $run: run.log names the file and both digests" \
    until_true 200 grep -q "c11.upd.*$actual_md5.*$expected_md5" "$D/run.log"
  check "digest $run: the strip says the game can still be played" \
    until_true 200 strip_says "$D" "Cannot update now — you can still play"
  check "digest $run: the game starts from EnterGameBtn" play "$D"
  check "digest $run: nothing is recorded" at_version "$D" 1.0
  check "digest $run: no journal and nothing of the bad file is left" \
    bash -c "[ ! -e '$D/install.journal' ] && [ -z \"\$(find '$D' -name '*.part' -o -name 'c11.upd')\" ]"
done
check "digest: the music of 1.1 never arrived" test ! -e "$D/music/theme.ogg"

# --- away ---
closed=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
A="$work/away"
game "$A" "$closed"
check "away: the main window appears" start "$A"
check "away: run.log says no update server answers" \
  until_true 300 grep -q "no update server answers" "$A/run.log"
check "away: the strip says so, with the next try" \
  until_true 300 strip_says "$A" "No update server answers — you can play; next try in [0-9]+ s"
check "away: the game starts from EnterGameBtn" play "$A"

# --- back ---
B="$work/back"
game "$B" "$closed"
check "back: the main window appears" start "$B"
check "back: the strip says no update server answers" \
  until_true 300 strip_says "$B" "No update server answers"
serve back "$good" --port "$closed"
check "back: the next try finds the server" until_true 600 grep -q "the update server answers again" "$B/run.log"
check "back: the update installs" until_true 600 at_version "$B" 1.1
check "back: with its music" cmp -s "$work/v11/music/theme.ogg" "$B/music/theme.ogg"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

# --- progress ---
# 150 KB/s for the first 2 MiB, then nothing until the test releases it.
serve progress "$good" --rate 150000 --hold-at $((2 << 20)) --until "$work/release"
P="$work/progress"
game "$P" "$port"
check "progress: the main window appears" start "$P"
check "progress: the strip shows the version, the file count, MB and a speed" \
  until_true 400 strip_says "$P" "Updating to 1.1 · file 1 of 1 · [0-9.]+/3\.[0-9] MB · [0-9.]+ MB/s"
check "progress: held, the strip says it waits for the server" \
  until_true 400 strip_says "$P" "Updating to 1.1 · file 1 of 1 · [0-9.]+/3\.[0-9] MB · waiting for the server…"
touch "$work/release"
check "progress: released, the update installs" until_true 600 at_version "$P" 1.1
check "progress: with its music" cmp -s "$work/v11/music/theme.ogg" "$P/music/theme.ogg"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

# --- repair ---
serve site "$work/s/site"
R="$work/repair"
instance "$R"
cp -a "$work/s/versions/1.3/." "$R/"
server_list "$R"
printf '[Setup]\r\nNewUpdateVersionUrl1=http://127.0.0.1:%s/patch.xml\r\nLanguage=en\r\n' "$port" >"$R/tarn.ini"
printf '[Version]\r\nVersion=1.3\r\nLVersion=1.1\r\n' >"$R/version.ini"
rm "$R/quest/b.txt"
offset=$("$mkpatch" list "$R/0.dat" | sed -n 's/^2 offset=\([0-9]*\) .*/\1/p')
printf 'X' | dd of="$R/0.dat" bs=1 seek=$((offset + 5)) conv=notrunc status=none
check "repair: the main window appears" start "$R" --repair
check "repair: the strip shows the check" until_true 300 strip_says "$R" "Checking the game files · [0-9]+/[0-9]+ · "
check "repair: and how it ended" until_true 600 strip_says "$R" "Repair done: [0-9]+ files checked, 2 repaired"
check "repair: run.log names the mended file" grep -q "repair: repaired quest/b.txt" "$R/run.log"
check "repair: and the mended record" grep -q "repair: repaired 0.dat record 2" "$R/run.log"
check "repair: the file is the release's again" cmp -s "$work/s/versions/1.3/quest/b.txt" "$R/quest/b.txt"
check "repair: the record is the release's again" \
  cmp -s <("$mkpatch" read "$work/s/versions/1.3/0.dat" 2) <("$mkpatch" read "$R/0.dat" 2)
check "repair: the game starts from EnterGameBtn" play "$R"

if [ "$failed" -ne 0 ]; then
  for f in "$work"/*.out "$D/run.log" "$A/run.log" "$B/run.log" "$P/run.log" "$R/run.log"; do
    [ -f "$f" ] && { echo "--- $f"; tail -n 25 "$f"; }
  done
fi
finish
