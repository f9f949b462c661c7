#!/bin/sh
# The demo's game client: shows the server the launcher handed over in tarn.ini, and records how it was
# started (tarn-started.txt beside it) so tests and people can see it.
dir=$(cd "$(dirname "$0")" && pwd)
get() { sed -n "s/^$1=//p" "$dir/tarn.ini" | tr -d '\r' | head -n 1; }
{
  echo "args=$*"
  echo "cwd=$(pwd)"
  echo "ServerAddr=$(get ServerAddr)"
  echo "ServerPort=$(get ServerPort)"
  echo "ChargeUrl=$(get ChargeUrl)"
  echo "ServerSid=$(get ServerSid)"
} >"$dir/tarn-started.txt"
msg="Tarn demo client ($*)
Server $(get ServerSid) at $(get ServerAddr):$(get ServerPort)"
if [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1; then
  xmessage -center -timeout 20 "$msg" >/dev/null 2>&1 &
fi
echo "$msg"
