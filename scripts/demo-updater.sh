#!/bin/sh
# The demo's updater program (launcherupdate.exe). Its one argument is a quote, the unpacked launcher
# package folder, "*" and the launcher's folder. It copies the new launcher files over the old ones once
# the launcher has quit, then starts the launcher again when there is one.
arg=${1#\"}
src=${arg%%\**}
dst=${arg#*\*}
[ -d "$src" ] && [ -d "$dst" ] || exit 1
sleep 1
for f in "$src"*; do
  [ "$(basename "$f")" = launcherupdate.exe ] && continue
  cp -R "$f" "$dst"
done
echo "updated from $src" >"${dst}launcher-updated.txt"
if [ -x "${dst}launcher" ] && [ -z "${TARN_NO_RESTART:-}" ]; then
  (cd "$dst" && "${dst}launcher" >/dev/null 2>&1 &)
fi
