# What the shell tests of the real programs under X share. Source it after setting repo and work:
# it starts a private Xvfb (xvfb_pid), leaves the toolkit's own allocations at exit out of the sanitizer
# build's leak check (the headless suites check our code for leaks), and offers
#   check NAME COMMAND...   runs the command, counts and prints "ok" or "FAIL" with the name
#   finish                  prints the counts; true when nothing failed
# Usage: source x_checks.sh TOOL... (the tools the script needs, at least one: without arguments the
# sourced file would see the script's own)

for tool in Xvfb "$@"; do
  command -v "$tool" >/dev/null || { echo "$tool missing"; exit 1; }
done
source "$repo/scripts/lib/xvfb.sh"
start_xvfb "$work" || { echo "Xvfb did not start"; exit 1; }
xvfb_pid=$XVFB_PID
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

passed=0
failed=0
check() { if "${@:2}"; then passed=$((passed + 1)); echo "ok   $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
