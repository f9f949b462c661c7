#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every suite: the normal build first, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then the ThreadSanitizer build of the threaded
# suites. Every preset runs even when an earlier one failed; the last lines are one summary per preset.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Every file the programs change goes through platform's layer and its fault seam.
os_calls=0
bash scripts/check-os-calls.sh || os_calls=1

jobs=$(nproc)
presets=(default asan tsan)
[ -n "${TARN_PRESETS:-}" ] && read -r -a presets <<<"$TARN_PRESETS"

summaries=()
status=0
for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  rm -rf "build/${preset}"
  log="build/${preset}-ctest.log"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    summaries+=("${preset}: build failed")
    status=1
    continue
  fi
  echo "=== ${preset}: test"
  set +e
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  result=${PIPESTATUS[0]}
  set -e
  [ "$result" -eq 0 ] || status=1
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  summaries+=("${preset}: ${total:-?} tests run, ${failed:-?} failed, ${skipped} skipped (exit ${result})")
done

echo "=== summary"
[ "$os_calls" -eq 0 ] || { echo "file or loader calls outside platform/ (scripts/check-os-calls.sh)"; status=1; }
printf '%s\n' "${summaries[@]}"
exit "$status"
