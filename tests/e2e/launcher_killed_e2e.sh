#!/usr/bin/env bash
# The real launcher, under Xvfb, updating a 1.0 game folder from nginx on loopback, killed with SIGKILL
# at chosen moments of the update and started again: the folder it ends with is byte for byte the one
# an uninterrupted launcher makes, and at no start does version.ini name a version the folder is not.
#   journal-1   the moment the first installation journal appears (files of 1.1 half replaced)
#   recorded    the moment version.ini says 1.1
#   download-3  while the package of 1.3 is on its way (1.2 recorded, the package partly on disk, where
#               the next start resumes it)
# (Each step of an installation is interrupted in turn, deterministically, by the installer's own fault
# tests; here the real program meets a real kill.)
# Usage: launcher_killed_e2e.sh OUT_DIR
set -uo pipefail
out=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/tarn-killed-XXXXXX)
source "$repo/scripts/lib/nginx.sh"
xvfb_pid=
slow_pid=
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$slow_pid" ] && kill "$slow_pid" 2>/dev/null
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

source "$repo/tests/support/x_checks.sh" Xvfb

bash "$repo/scripts/make-site.sh" "$work/s" "$out" >/dev/null
start_nginx "$work/s/site" "$work/nginx"
fast=$NGINX_PORT
fast_pid=$NGINX_PID
# A slow server stretches the update so that each moment can be caught.
NGINX_LIMIT_RATE=300 start_nginx "$work/s/site" "$work/nginx-slow"
slow=$NGINX_PORT
slow_pid=$NGINX_PID
NGINX_PID=$fast_pid

source "$repo/scripts/lib/ini.sh"

game() {  # game DIR PORT: a 1.0 folder with the launcher's files
  mkdir -p "$1"
  cp -a "$work/s/versions/1.0/." "$1/"
  cp "$out/launcher" "$out/Tidemend.so" "$out/bt.dat" "$1/"
  printf '[Setup]\r\nNewUpdateVersionUrl1=http://127.0.0.1:%s/patch.xml\r\n' "$2" >"$1/tarn.ini"
  printf '[Version]\r\nVersion=1.0\r\nLVersion=1.1\r\n' >"$1/version.ini"
}

# Waits (bounded, 60 s) until CONDITION holds, polling often; true when it did.
wait_until() {
  for _ in $(seq 1 12000); do
    eval "$1" && return 0
    sleep 0.005
  done
  return 1
}

# Waits (bounded, 60 s) until CONDITION holds for the process, then kills it there. The process is
# stopped first and the condition asked again while it cannot move on, so the kill lands exactly at a
# moment where the condition holds; when it passed in between, the process goes on and is caught at the
# next such moment. True when it was killed at such a moment.
kill_at() {  # kill_at PID CONDITION
  for _ in $(seq 1 12000); do
    if eval "$2"; then
      kill -STOP "$1" 2>/dev/null
      if eval "$2"; then
        kill -9 "$1" 2>/dev/null
        return 0
      fi
      kill -CONT "$1" 2>/dev/null
    fi
    sleep 0.005
  done
  return 1
}

# A whole update to 1.3: the launcher stays open for the player afterwards, so it is ended once the
# version is recorded and its journal and download folder are gone.
run_to_end() {  # run_to_end DIR LOG
  "$1/launcher" >"$2" 2>&1 &
  local pid=$!
  pids+=("$pid")
  wait_until "[ \"\$(ini '$1/version.ini' Version Version)\" = 1.3 ] && [ ! -e '$1/install.journal' ] && [ ! -e '$1/temp' ] && grep -q 'Please later' '$1/run.log'"
  local done=$?
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return $done
}

# The folder of an uninterrupted update by the same launcher.
R="$work/reference"
game "$R" "$fast"
check "reference: an uninterrupted launcher reaches 1.3" run_to_end "$R" "$work/reference.out"

# The folder is the one of the version version.ini names: at 1.0 the untouched folder, at 1.3 the
# reference; in between, the installed files of that version are there and no journal is left.
same_as() {  # same_as DIR REFERENCE
  diff -r --exclude=run.log --exclude=temp --exclude=data "$2" "$1" >"$work/diff.txt" 2>&1 || {
    head -n 5 "$work/diff.txt"
    return 1
  }
}

declare -A moments=(
  [journal-1]="[ -e \"\$G/install.journal\" ]"
  [recorded]="[ \"\$(ini \"\$G/version.ini\" Version Version)\" = 1.1 ]"
  [download-3]="[ \"\$(ini \"\$G/version.ini\" Version Version)\" = 1.2 ] && compgen -G \"\$G/data/partial/*.part\" >/dev/null"
)
for moment in journal-1 recorded download-3; do
  G="$work/game-$moment"
  game "$G" "$slow"
  "$G/launcher" >"$work/$moment-1.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  kill_at "$pid" "${moments[$moment]}"
  caught=$?
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check "$moment: the moment came and the launcher was killed there" test "$caught" -eq 0
  [ "$moment" = journal-1 ] && check "$moment: killed in the middle of an installation" test -e "$G/install.journal"
  printf '[Setup]\r\nNewUpdateVersionUrl1=http://127.0.0.1:%s/patch.xml\r\n' "$fast" >"$G/tarn.ini"
  check "$moment: started again, the launcher completes the update" run_to_end "$G" "$work/$moment-2.out"
  check "$moment: the folder equals the uninterrupted update" same_as "$G" "$R"
  [ "$moment" = journal-1 ] && check "$moment: run.log tells of the interrupted installation" \
    grep -Eq 'an interrupted installation was (undone|finished)' "$G/run.log"
done

finish
