#!/usr/bin/env bash
# Register.so calls the launcher's own window kit, platform layer and INI reading: they are resolved from
# the launcher's dynamic symbol table when the module is loaded. A function the launcher does not
# (or no longer) links in would make every press of RegisterBtn fail silently: list any such symbol.
# Usage: module_symbols.sh OUT_DIR
set -euo pipefail
out=$1
needed=$(nm -D --undefined-only "$out/Register.so" | awk '{print $2}' | grep -E '3kit|8platform|8launcher' | sort -u)
offered=$(nm -D --defined-only "$out/launcher" | awk '{print $3}' | sort -u)
missing=$(comm -23 <(echo "$needed") <(echo "$offered"))
if [ -n "$missing" ]; then
  echo "Register.so needs what the launcher does not export:"
  echo "$missing" | c++filt
  exit 1
fi
echo "$(echo "$needed" | wc -l) symbols of the launcher used by Register.so, all exported"
