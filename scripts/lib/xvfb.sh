# A private X display on Xvfb, for the GUI tests and the demo.
# Source this file, then: start_xvfb WORKDIR -> exports DISPLAY, sets XVFB_PID; false when Xvfb did not
# start. Xvfb picks a free display number itself and writes it once it accepts clients, so nothing
# waits for a fixed time and parallel runs never collide. -noreset: without it the server resets when
# its last client leaves and refuses the next one for a moment.

start_xvfb() {
  local work="$1" _
  mkdir -p "$work"
  : >"$work/xvfb-display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/xvfb-display" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 200); do
    grep -q . "$work/xvfb-display" && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  grep -q . "$work/xvfb-display" || return 1
  export DISPLAY=":$(head -n 1 "$work/xvfb-display")"
}
