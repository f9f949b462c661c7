#!/usr/bin/env bash
# One way to the disk and to the system: outside platform/, product and tool code opens, renames,
# removes, truncates files and looks up symbols only through platform's calls (platform/platform.h), so
# that every change to a file reaches the fault seam that the crash tests drive. Prints each call found
# elsewhere and fails when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."

# The calls that must stay in platform/: C and POSIX file calls, the standard library's own ways of
# writing, renaming and removing files, and the loader's symbol lookup. std::remove with an iterator
# (the erase-remove idiom) is not a file call and is not matched.
pattern='\bf?open\s*\(\s*[^)]*O_|::open\s*\(|\bfopen\s*\(|\bfreopen\s*\(|(std::|::|\b)rename\s*\(|\bunlink(at)?\s*\(|\bf?truncate\s*\(|\bdlsym\s*\(|\bdlopen\s*\(|\bofstream\b|\bstd::fstream\b|(fs|filesystem)::(remove|remove_all|rename|resize_file|copy_file|create_directory|create_directories)\s*\(|(std::|::)remove\s*\(\s*[^,()]*\)\s*[;)]'

# Allowed, each for a reason:
allowed=(
)

found=$(grep -rnP "$pattern" --include='*.cpp' --include='*.h' launcher common tidemend register kit tools |
  grep -vP '^\S+:\d+:\s*//' || true)
for a in "${allowed[@]}"; do found=$(grep -v -- "$a" <<<"$found" || true); done
if [ -n "$found" ]; then
  echo "file or loader calls outside platform/ (use platform/platform.h):"
  echo "$found"
  exit 1
fi
echo "no file or loader calls outside platform/"
