#!/usr/bin/env bash
# The real launcher under Xvfb, ended by a crash signal: SIGSEGV, then SIGABRT, each sent to a launcher
# whose main window is up. Each time the launcher leaves one crash report beside its executable (not in
# its working folder) that names the signal, the sender and the versions it started with, its run log
# is on disk, and it exits with code 0.
# Usage: launcher_crash.sh OUT_DIR
set -uo pipefail
out=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/tarn-crash-XXXXXX)
repo=$(cd "$(dirname "$0")/../.." && pwd)
xvfb_pid=
launcher_pid=
cleanup() {
  [ -n "$launcher_pid" ] && kill -9 "$launcher_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$repo/tests/support/x_checks.sh" xwininfo

# An instance folder whose every address points at a closed loopback port: nothing leaves the machine.
instance() {
  mkdir -p "$1"
  cp "$out/launcher" "$out/Tidemend.so" "$out/bt.dat" "$1/"
  printf '[Setup]\r\nVersion=2.5\r\nLVersion=3.1\r\n' >"$1/tarn.ini"
  local url=http://127.0.0.1:9/
  printf '[Addr]\r\nServerListUrl1=%s\r\nServerListUrl2=%s\r\nUpdateVersionUrl1=%s\r\nUpdateVersionUrl2=%s\r\n' \
    "$url" "$url" "$url" "$url" >"$1/Do.ini"
  {
    printf '[Web]\r\n'
    for key in WebsiteUrl RechargeUrl RegisterUrl BBSUrl Web404Url TopUrl Top600Url RightUrl Right600Url \
      LeftUrl Left600Url; do
      printf '%s=%s\r\n' "$key" "$url"
    done
  } >"$1/web.ini"
}

# Waits (bounded) for the launcher's main window.
main_window() {
  for _ in $(seq 1 150); do
    # The title is UTF-8 ("Tarn游戏"), which xdotool's name search does not match: ask xwininfo.
    xwininfo -root -tree 2>/dev/null | grep -q '"Tarn' && return 0
    sleep 0.2
  done
  return 1
}

# Waits (bounded, 30 s) for the launcher to end; sets status to its exit code.
wait_for_exit() {
  status="still running"
  for _ in $(seq 1 300); do
    if ! kill -0 "$launcher_pid" 2>/dev/null; then
      wait "$launcher_pid"
      status=$?
      launcher_pid=
      return 0
    fi
    sleep 0.1
  done
}

crash_with() {  # crash_with SIGNAL NUMBER
  local signal=$1 number=$2
  local dir="$work/$signal" elsewhere="$work/$signal-cwd"
  instance "$dir"
  mkdir -p "$elsewhere"
  (cd "$elsewhere" && exec "$dir/launcher") >"$work/$signal.out" 2>&1 &
  launcher_pid=$!
  if ! main_window; then
    failed=$((failed + 1))
    echo "FAIL $signal: the main window appears; the launcher said:"
    tail -n 20 "$work/$signal.out"
    kill -9 "$launcher_pid" 2>/dev/null
    launcher_pid=
    return
  fi
  passed=$((passed + 1))
  echo "ok   $signal: the main window appears"
  kill -s "$signal" "$launcher_pid"
  wait_for_exit
  check "$signal: the launcher exits with code 0" test "$status" = 0
  local reports=("$dir"/launcher.*.dmp)
  check "$signal: one report beside the executable" test "${#reports[@]}" = 1 -a -f "${reports[0]}"
  local report=${reports[0]}
  check "$signal: named launcher.<crash time>.dmp" bash -c "[[ '$(basename "$report")' =~ ^launcher\.[0-9]+\.dmp$ ]]"
  check "$signal: nothing in the working folder" test -z "$(ls -A "$elsewhere")"
  check "$signal: the report names the signal" grep -q "^signal: SIG$signal ($number), code 0, sent by process $$" "$report"
  check "$signal: and the versions read at start" grep -qz "Version: 2.5"$'\n'"LVersion: 3.1" "$report"
  check "$signal: and the launcher's module with its build id" grep -q "/launcher build-id [0-9a-f]\{40\}$" "$report"
  check "$signal: and a backtrace" grep -q "^#0 " "$report"
  check "$signal: the run log is on disk" grep -q "launcher Init!" "$dir/run.log"
  check "$signal: no prompt was printed" bash -c "! grep -q 'unexpected error' '$work/$signal.out'"
}

crash_with SEGV 11
crash_with ABRT 6

finish
