#!/usr/bin/env bash
# End-to-end update: nginx on loopback serves a site built by the operator tools; the launcher's update
# engine with the real patch library takes game folders to the newest version.
#   fresh    a folder at "0.0": the launcher patch (updater hand-over), then the base install of 1.3
#   patched  a 1.0 folder: client patches 1.1, 1.2 and 1.3 (archives patched in place and grown, a new
#            archive pair, an index-only update, a deletion list)
#   killed   a 1.0 folder whose session is killed in the middle and started again
#   crashed  a 1.0 folder killed (SIGKILL) at chosen changes to its files, spread over the whole update,
#            and started again: byte for byte the folder of an uninterrupted update
#   repaired a 1.3 folder with a deleted file, a changed byte inside an archive record, a cut archive
#            index and the player's own files, mended with --repair from the release and its content
#            store: the folder equals 1.3 again, the player's files stay, and only the index and the
#            broken objects were fetched; a sound folder fetches only the index; killed at chosen
#            changes of a repair and repaired again, the folder equals 1.3
#   full     a 1.0 folder on a small memory file system that fills during the update: the player is told
#            how much space is needed, nothing is claimed; with space freed the next start completes it
#            (needs the right to mount; skipped without it)
# Usage: update_e2e.sh OUT_DIR (the build's output folder)
set -euo pipefail
out=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
mkpatch="$out/tarn-mkpatch"
driver="$out/update_driver"
work=$(mktemp -d /tmp/tarn-e2e-XXXXXX)
source "$repo/scripts/lib/nginx.sh"
slow_pid=
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  stop_nginx
  [ -n "$slow_pid" ] && kill "$slow_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}

bash "$repo/scripts/make-site.sh" "$work/s" "$out" >/dev/null
site="$work/s/site"
versions="$work/s/versions"
start_nginx "$site" "$work/nginx"
url="http://127.0.0.1:$NGINX_PORT/patch.xml"

make_instance() {  # make_instance DIR VERSION LVERSION [GAME_FOLDER] [URL]
  mkdir -p "$1"
  [ -n "${4:-}" ] && cp -a "$4/." "$1/"
  cp "$out/Tidemend.so" "$1/"
  printf '[Setup]\r\nNewUpdateVersionUrl1=%s\r\n' "${5:-$url}" >"$1/tarn.ini"
  printf '[Version]\r\nVersion=%s\r\nLVersion=%s\r\n' "$2" "$3" >"$1/version.ini"
}

source "$repo/scripts/lib/ini.sh"

# Every file of the version is in the instance with the same bytes; archive pairs are compared resource
# by resource through their indexes, since patching appends to the installed data file. Nothing else
# but the launcher's own files may be there.
same_as_version() {
  local dir=$1 ver="$versions/$2" f rel n
  while IFS= read -r f; do
    rel=${f#"$ver"/}
    case "$rel" in
      [0-9].dat.i) continue ;;
      [0-9].dat)
        [ "$("$mkpatch" list "$ver/$rel" | wc -l)" = "$("$mkpatch" list "$dir/$rel" | wc -l)" ] || { echo "  $rel: record count differs"; return 1; }
        diff <("$mkpatch" list "$ver/$rel" | sed 's/ offset=[0-9]*//') <("$mkpatch" list "$dir/$rel" | sed 's/ offset=[0-9]*//') >/dev/null || { echo "  $rel: records differ"; return 1; }
        n=$("$mkpatch" list "$ver/$rel" | wc -l)
        for ((i = 0; i < n; i++)); do
          cmp -s <("$mkpatch" read "$ver/$rel" "$i") <("$mkpatch" read "$dir/$rel" "$i") || { echo "  $rel record $i differs"; return 1; }
        done ;;
      *) cmp -s "$f" "$dir/$rel" || { echo "  $rel differs or is missing"; return 1; } ;;
    esac
  done < <(find "$ver" -type f | sort)
  while IFS= read -r f; do
    rel=${f#"$dir"/}
    case "$rel" in
      Tidemend.so | run.log | tarn.ini | version.ini | resolution.ini | update.lock | launcher-notes.txt | launcher-updated.txt) ;;
      my-notes.txt | screenshots/*) ;;  # the player's own (repaired)
      *) [ -e "$ver/$rel" ] || { echo "  unexpected $rel"; return 1; } ;;
    esac
  done < <(find "$dir" -type f | sort)
}

wait_for_file() {  # bounded: 10 s
  for _ in $(seq 1 200); do [ -f "$1" ] && return 0; sleep 0.05; done
  return 1
}

# --- fresh: "0.0" to 1.3, with the launcher's self-update on the way ---
A="$work/fresh"
make_instance "$A" 0.0 0.0
TARN_NO_RESTART=1 "$driver" "$A" >"$work/fresh-1.txt" 2>"$work/fresh-1.err"
check "fresh: the launcher patch hands over to the updater" grep -qx quit "$work/fresh-1.txt"
check "fresh: the updater installed the new launcher files" wait_for_file "$A/launcher-updated.txt"
check "fresh: version.ini holds 1.3, the launcher's version waits for the updater's files" \
  test "$(ini "$A/version.ini" Version Version)/$(ini "$A/version.ini" Version LVersion)" = "1.3/0.0"
check "fresh: the unpacked launcher stays for the updater" test -f "$A/temp/L11/launcher-notes.txt"
"$driver" "$A" >"$work/fresh-2.txt" 2>&1
check "fresh: the next start finds everything current" grep -qx "enter:enable" "$work/fresh-2.txt"
check "fresh: and records the launcher version once its files are in place" \
  test "$(ini "$A/version.ini" Version Version)/$(ini "$A/version.ini" Version LVersion)" = "1.3/1.1"
check "fresh: the unpacked launcher is gone then" test ! -e "$A/temp/L11"
check "fresh: the game folder equals version 1.3" same_as_version "$A" 1.3
check "fresh: run.log says so" grep -q "The current is the latest version... " "$A/run.log"

# --- patched: 1.0 to 1.3 through three client patches ---
B="$work/patched"
make_instance "$B" 1.0 1.1 "$versions/1.0"
"$driver" "$B" >"$work/patched.txt" 2>"$work/patched.err"
check "patched: version.ini holds 1.3" test "$(ini "$B/version.ini" Version Version)" = "1.3"
check "patched: the game folder equals version 1.3" same_as_version "$B" 1.3
check "patched: each reached version was shown" \
  test "$(grep -c '^version:1\.[123]$' "$work/patched.txt")" -ge 3
check "patched: run.log holds the update lines" \
  grep -q "Connect the server and update... " "$B/run.log"
check "patched: run.log names each processed file" grep -q "process file is" "$B/run.log"
check "patched: the package folder is cleaned up" test ! -e "$B/temp"
check "patched: enter-game ends enabled when a server is chosen" grep -qx "enter:if-chosen" "$work/patched.txt"

# --- killed: the session is killed in the middle and started again ---
NGINX_PORT_FAST=$NGINX_PORT
NGINX_PID_FAST=$NGINX_PID
NGINX_LIMIT_RATE=400 start_nginx "$site" "$work/nginx-slow"
slow_pid=$NGINX_PID
NGINX_PID=$NGINX_PID_FAST
C="$work/killed"
make_instance "$C" 1.0 1.1 "$versions/1.0" "http://127.0.0.1:$NGINX_PORT/patch.xml"
"$driver" "$C" >"$work/killed-1.txt" 2>&1 &
victim=$!
for _ in $(seq 1 400); do
  [ "$(ini "$C/version.ini" Version Version)" = "1.1" ] && break
  sleep 0.05
done
kill -9 "$victim" 2>/dev/null || true
wait "$victim" 2>/dev/null || true
check "killed: stopped between 1.1 and 1.3" test "$(ini "$C/version.ini" Version Version)" = "1.1"
printf '[Setup]\r\nNewUpdateVersionUrl1=http://127.0.0.1:%s/patch.xml\r\n' "$NGINX_PORT_FAST" >"$C/tarn.ini"
"$driver" "$C" >"$work/killed-2.txt" 2>&1
check "killed: started again, version.ini holds 1.3" test "$(ini "$C/version.ini" Version Version)" = "1.3"
check "killed: the game folder equals version 1.3" same_as_version "$C" 1.3

# --- crashed: SIGKILL at chosen file operations of the update, then a normal start ---
# The folder of an uninterrupted update, B above, is the reference; run.log tells each run's story.
same_as_uninterrupted() {
  diff -r --exclude=run.log "$B" "$1" >"$work/crash-diff.txt" 2>&1 || { head -n 5 "$work/crash-diff.txt"; return 1; }
}
R="$work/count"
make_instance "$R" 1.0 1.1 "$versions/1.0"
total=$(TARN_COUNT_FILE_OPERATIONS=1 "$driver" "$R" | sed -n 's/^file operations //p')
check "crashed: the update makes changes to count" test "${total:-0}" -gt 20
for part in 1 2 3 5 8 11 14 17 19; do
  n=$((total * part / 20))
  D="$work/crash-$n"
  make_instance "$D" 1.0 1.1 "$versions/1.0"
  status=0
  # (the braces keep the shell's own "Killed" notice out of the test's output)
  { TARN_KILL_AT_FILE_OPERATION=$n "$driver" "$D" >"$work/crash-$n-1.txt" 2>&1; } 2>/dev/null || status=$?
  check "crashed at $n of $total: killed by SIGKILL" test "$status" -eq 137
  "$driver" "$D" >"$work/crash-$n-2.txt" 2>&1
  check "crashed at $n of $total: started again, version.ini holds 1.3" test "$(ini "$D/version.ini" Version Version)" = "1.3"
  check "crashed at $n of $total: the folder equals the uninterrupted update" same_as_uninterrupted "$D"
done

# --- repaired: a damaged 1.3 folder checked and mended from the release ---
access="$work/nginx/access.log"
# Requests nginx logged since line $1 of its access log, as "METHOD PATH".
requests_since() { tail -n +"$(($1 + 1))" "$access" | awk '{ print $6, $7 }' | tr -d '"'; }
tree_digest() { (cd "$1" && find . -type f ! -name run.log -print0 | sort -z | xargs -0 sha256sum); }
# damage DIR: a deleted file, a changed byte inside record 2 of 0.dat, 1.dat.i cut inside its last
# record, and files of the player's own.
damage() {
  rm "$1/quest/b.txt"
  local off
  off=$("$mkpatch" list "$1/0.dat" | sed -n 's/^2 offset=\([0-9]*\) .*/\1/p')
  printf 'X' | dd of="$1/0.dat" bs=1 seek=$((off + 5)) conv=notrunc status=none
  truncate -s -7 "$1/1.dat.i"
  printf 'my notes\n' >"$1/my-notes.txt"
  mkdir -p "$1/screenshots" && printf 'shot' >"$1/screenshots/shot-1.png"
}
P="$work/repair-sound"
make_instance "$P" 1.3 1.1 "$versions/1.3"
# A start without the repair first: what every start makes (the lock, the library's folder) is there.
"$driver" "$P" >/dev/null 2>&1
before=$(tree_digest "$P")
from=$(wc -l <"$access")
"$driver" "$P" --repair >"$work/repair-sound.txt" 2>&1
check "repaired (sound): the repair ends with nothing repaired" grep -qx "repair:done 0" "$work/repair-sound.txt"
check "repaired (sound): only the manifest and the release index were fetched" \
  test "$(requests_since "$from" | sort | tr '\n' ' ')" = "GET /patch.xml GET /release/1.3/release.idx "
check "repaired (sound): nothing in the folder changed" test "$(tree_digest "$P")" = "$before"

P="$work/repaired"
make_instance "$P" 1.3 1.1 "$versions/1.3"
damage "$P"
from=$(wc -l <"$access")
"$driver" "$P" --repair >"$work/repaired.txt" 2>&1
check "repaired: the repair mends the three" grep -qx "repair:done 3" "$work/repaired.txt"
check "repaired: the game folder equals version 1.3" same_as_version "$P" 1.3
check "repaired: the player's files are still there" test -f "$P/my-notes.txt" -a -f "$P/screenshots/shot-1.png"
check "repaired: version.ini is as it was" test "$(ini "$P/version.ini" Version Version)/$(ini "$P/version.ini" Version LVersion)" = "1.3/1.1"
check "repaired: the index and three objects of the store were fetched, nothing else" \
  test "$(requests_since "$from" | grep -v '^GET /patch.xml$' | sed 's|/store/../[0-9a-f]*$|/store/object|' | sort | uniq -c | tr -s ' ' | tr '\n' ';')" \
  = " 1 GET /release/1.3/release.idx; 3 GET /store/object;"
check "repaired: run.log names what was repaired" \
  grep -q "repair: repaired quest/b.txt" "$P/run.log"
check "repaired: the repair's downloads are gone" test ! -e "$P/data/repair"

# Killed at chosen changes of a repair and repaired again: the folder equals 1.3.
P="$work/repair-count"
make_instance "$P" 1.3 1.1 "$versions/1.3"
damage "$P"
rtotal=$(TARN_COUNT_FILE_OPERATIONS=1 "$driver" "$P" --repair | sed -n 's/^file operations //p')
check "repaired: the repair makes changes to count" test "${rtotal:-0}" -gt 8
for part in 1 3 6 9 12 15 18; do
  n=$((rtotal * part / 20))
  [ "$n" -ge 1 ] || continue
  D="$work/repair-crash-$n"
  make_instance "$D" 1.3 1.1 "$versions/1.3"
  damage "$D"
  status=0
  { TARN_KILL_AT_FILE_OPERATION=$n "$driver" "$D" --repair >"$work/repair-crash-$n-1.txt" 2>&1; } 2>/dev/null || status=$?
  check "repair killed at $n of $rtotal: killed by SIGKILL" test "$status" -eq 137
  "$driver" "$D" --repair >"$work/repair-crash-$n-2.txt" 2>&1
  check "repair killed at $n of $rtotal: repaired again, the folder equals 1.3" same_as_version "$D" 1.3
done

# --- two: a second launcher started on the folder while the first updates it, at several moments ---
# The first is slowed down so that the second meets it at each stage; the folder must end as the
# uninterrupted update left B, whoever does what.
wait_for() {  # wait_for SECONDS COMMAND...: bounded
  for _ in $(seq 1 $(($1 * 20))); do "${@:2}" && return 0; sleep 0.05; done
  return 1
}
version_is() { test "$(ini "$1/version.ini" Version Version)" = "$2"; }
for moment in start checked 1.1 1.2; do
  T="$work/two-$moment"
  make_instance "$T" 1.0 1.1 "$versions/1.0"
  TARN_SLOW_FILE_OPERATIONS_MS=15 "$driver" "$T" >"$work/two-$moment-1.txt" 2>&1 &
  first=$!
  case "$moment" in
    start) ;;
    checked) wait_for 30 grep -qx "check-completed" "$work/two-$moment-1.txt" || true ;;
    *) wait_for 60 version_is "$T" "$moment" || true ;;
  esac
  "$driver" "$T" >"$work/two-$moment-2.txt" 2>&1 &
  second=$!
  wait "$first" "$second"
  check "two ($moment): the folder equals the uninterrupted update" same_as_uninterrupted "$T"
  check "two ($moment): version.ini holds 1.3" version_is "$T" 1.3
done
check "two: a launcher started while another updates waits for it" \
  grep -qx "activity:other-launcher" "$work/two-checked-2.txt"

# --- handed over: SIGKILL at chosen steps of a fresh install with the launcher's self-update ---
# Started again until it settles, the folder holds 1.3 and launcher 1.1, and the launcher's files.
H="$work/handover-count"
make_instance "$H" 0.0 0.0
htotal=$(TARN_NO_RESTART=1 TARN_COUNT_FILE_OPERATIONS=1 "$driver" "$H" | sed -n 's/^file operations //p')
check "handed over: the fresh install makes changes to count" test "${htotal:-0}" -gt 20
for part in 1 4 8 12 16 19; do
  n=$((htotal * part / 20))
  D="$work/handover-$n"
  make_instance "$D" 0.0 0.0
  { TARN_NO_RESTART=1 TARN_KILL_AT_FILE_OPERATION=$n "$driver" "$D" >/dev/null 2>&1; } 2>/dev/null || true
  for _ in 1 2 3 4; do
    rm -f "$D/launcher-updated.txt"
    TARN_NO_RESTART=1 "$driver" "$D" >"$work/handover-$n.txt" 2>&1
    grep -qx quit "$work/handover-$n.txt" || break
    wait_for 10 test -f "$D/launcher-updated.txt" || true
  done
  check "handed over, killed at $n of $htotal: version.ini holds 1.3 and launcher 1.1" \
    test "$(ini "$D/version.ini" Version Version)/$(ini "$D/version.ini" Version LVersion)" = "1.3/1.1"
  check "handed over, killed at $n of $htotal: the launcher's files are in place" \
    test -f "$D/launcher-notes.txt"
  check "handed over, killed at $n of $htotal: the game folder equals version 1.3" same_as_version "$D" 1.3
done

# --- full: the disk fills during the update ---
# Installed straight from its packages, the update needs no room for unpacked copies: both sizes fill
# while 1.2 is installed, one at a plain file and one at an index.
for size in 80k 88k; do
  m="$work/disk-$size"
  mkdir -p "$m"
  if ! mount -t tmpfs -o "size=$size" tmpfs "$m" 2>/dev/null; then
    echo "skip full: cannot mount a small file system here"
    break
  fi
  mounts+=("$m")
  F="$m/game"
  mkdir -p "$F"
  cp -a "$versions/1.0/." "$F/"
  # The library itself stays off the small disk; a link to it loads the same.
  ln -s "$out/Tidemend.so" "$F/Tidemend.so"
  printf '[Setup]\r\nNewUpdateVersionUrl1=%s\r\n' "$url" >"$F/tarn.ini"
  printf '[Version]\r\nVersion=1.0\r\nLVersion=1.1\r\n' >"$F/version.ini"
  "$driver" "$F" >"$work/full-$size-1.txt" 2>"$work/full-$size-1.err" || true
  check "full ($size): the player is told how much space is needed" \
    grep -qz "error:磁盘空间不足.*约需 [0-9]* MB" "$work/full-$size-1.txt"
  check "full ($size): run.log names the file and the reason" grep -q "No space left on device" "$F/run.log"
  check "full ($size): version.ini does not claim 1.3" test "$(ini "$F/version.ini" Version Version)" != "1.3"
  check "full ($size): no installation journal or temporary file stays" \
    test -z "$(find "$F" -name 'install.journal' -o -name '*.tarn-*' | head -n 1)"
  mount -o remount,size=8m "$m"
  "$driver" "$F" >"$work/full-$size-2.txt" 2>&1
  check "full ($size): with space, the next start reaches 1.3" test "$(ini "$F/version.ini" Version Version)" = "1.3"
  check "full ($size): the folder equals the uninterrupted update" same_as_uninterrupted "$F"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
