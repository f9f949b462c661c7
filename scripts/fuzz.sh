#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset "fuzz", clang with AddressSanitizer and UBSan) and runs each
# for a bounded time. Seeds come from fuzz/corpus/<harness>/ and are never changed; what a run finds
# goes to build/fuzz/work/<harness>/ (new inputs in corpus/, crashing inputs in crashes/).
#
#   scripts/fuzz.sh                  every harness, FUZZ_SECONDS (default 60) each
#   scripts/fuzz.sh zip_package ...  the named harnesses only
#
# Exits non-zero when a harness crashed. Once the fault is mended, copy the crashing input into
# fuzz/corpus/<harness>/ so the normal test run replays it from then on (fuzz_corpus_tests).
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "$jobs" || exit 1

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do harnesses+=("$(basename "$dir")"); done
fi

failed=()
for h in "${harnesses[@]}"; do
  program="build/fuzz/out/fuzz_$h"
  [ -x "$program" ] || { echo "no harness $h"; failed+=("$h"); continue; }
  work="build/fuzz/work/$h"
  mkdir -p "$work/corpus" "$work/crashes"
  echo "=== $h: ${seconds}s"
  # Inputs are small documents and archives; a slow or huge input is a finding too.
  if ASAN_OPTIONS=detect_leaks=1 "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/crashes/" \
      "$work/corpus" "fuzz/corpus/$h" >"$work/fuzz.log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$work/fuzz.log" | sed "s/^/    /"
  else
    echo "    FAILED: see $work/fuzz.log and $work/crashes/"
    failed+=("$h")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "harnesses that failed: ${failed[*]}"
  exit 1
fi
echo "all ${#harnesses[@]} harnesses ran ${seconds}s without a crash"
