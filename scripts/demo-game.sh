#!/bin/sh
# The demo's game client: shows the server the launcher handed over in tarn.ini, and records how it was
# started (tarn-started.txt beside it) so tests and people can see it.
#
# tarn.ini is read as the launcher reads it, through the products' INI engine (scripts/lib/ini.sh with the
# built tarn-scramble). This client runs as a copy inside a game folder, so whoever starts the launcher
# says where they are: TARN_SOURCE_DIR (the source tree) and TARN_OUT_DIR (the build's output folder).
dir=$(cd "$(dirname "$0")" && pwd)
out=${TARN_OUT_DIR:-}
if [ -n "${TARN_SOURCE_DIR:-}" ] && [ -x "$out/tarn-scramble" ]; then
  . "$TARN_SOURCE_DIR/scripts/lib/ini.sh"
else
  echo "tarn.exe: TARN_SOURCE_DIR and TARN_OUT_DIR are not set, so tarn.ini cannot be read" >&2
  ini() { return 1; }
fi
get() { ini "$dir/tarn.ini" Setup "$1"; }
addr=$(get ServerAddr)
port=$(get ServerPort)
charge=$(get ChargeUrl)
sid=$(get ServerSid)
{
  echo "args=$*"
  echo "cwd=$(pwd)"
  echo "ServerAddr=$addr"
  echo "ServerPort=$port"
  echo "ChargeUrl=$charge"
  echo "ServerSid=$sid"
} >"$dir/tarn-started.txt"
msg="Tarn demo client ($*)
Server $sid at $addr:$port"
if [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1; then
  xmessage -center -timeout 20 "$msg" >/dev/null 2>&1 &
fi
echo "$msg"
