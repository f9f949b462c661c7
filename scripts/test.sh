#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every suite: the normal build first, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
presets=(default asan)
[ -n "${TARN_PRESETS:-}" ] && read -r -a presets <<<"$TARN_PRESETS"

for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  rm -rf "build/${preset}"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset" -j "$jobs"
done
