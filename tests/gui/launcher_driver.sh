# Driving the real launcher in a real window under Xvfb with xdotool, for the shell tests of tests/gui.
# Source it after x_checks.sh, with out (the build's output folder), repo and work set. Every wait is for
# a state of the X server, the launcher's files or its process, bounded by ticks tenths of a second;
# nothing waits for a fixed time.
ticks=${ticks:-200}
# The demo game client a launcher starts reads tarn.ini through the products' INI engine, found here.
export TARN_SOURCE_DIR=$repo TARN_OUT_DIR=$out

# until TRIES COMMAND...: polls COMMAND every 0.1 s, at most TRIES times.
until_true() {
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

instance() {  # instance DIR: the launcher and its files, nothing else
  mkdir -p "$1"
  cp "$out/launcher" "$out/Tidemend.so" "$out/bt.dat" "$1/"
}

# A server list of three areas, the second server of the first area at row 1 of 3.
server_list() {
  cat >"$1/ServerList.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<tarn>
  <area pid="1" name="一区">
    <server sid="101" name="风暴之眼" address="127.0.0.1" port="7101" chargeIp="127.0.0.11"/>
    <server sid="102" name="潮汐神殿" address="127.0.0.2" port="7102" chargeIp="127.0.0.12"/>
    <server sid="103" name="落日海湾" address="127.0.0.3" port="7103" chargeIp="127.0.0.13"/>
  </area>
  <area pid="2" name="二区"><server sid="201" name="北境要塞" address="127.0.0.4" port="7201" chargeIp="127.0.0.14"/></area>
  <area pid="3" name="三区"/>
</tarn>
XML
}

# Waits (bounded) until a window that the awk program (with its options before it) picks from the X
# server's tree, printing its id, is shown; prints that id.
viewable_window() {
  local w
  for _ in $(seq 1 $ticks); do
    for w in $(xwininfo -root -tree 2>/dev/null | awk "$@"); do
      xwininfo -id "$w" 2>/dev/null | grep -q "Map State: IsViewable" && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# The launcher's main window. Its title is UTF-8 ("Tarn游戏"), which xdotool's name search does not
# match: xwininfo is asked.
main_window() { viewable_window '/"Tarn/ {print $1}'; }

# window_place ID: X and Y become the window's upper-left corner on the screen.
window_place() {
  X=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print $4}')
  Y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ {print $4}')
}

# Waits (bounded) until the file holds a line matching the pattern.
wait_for_line() {
  for _ in $(seq 1 $ticks); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# The screen's pixel at x y as rrggbb, read from the X server.
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | awk 'NR == 2 {print $3}'; }

# Waits (bounded) until the pixel at x y is no longer the given one: something was drawn there.
wait_for_change() {
  for _ in $(seq 1 $ticks); do [ "$(pixel "$1" "$2")" != "$3" ] && return 0; sleep 0.1; done
  return 1
}

# Waits (bounded) for a child of this shell to end; sets code to its exit code. Not in a subshell: only
# the shell that started the process can wait for it.
wait_exit() {
  local pid=$1
  code="still running"
  for _ in $(seq 1 $ticks); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    code=$?
  fi
}

# A press and release at x y once the pointer is there (the kit clicks a control pressed and released).
click_at() { xdotool mousemove --sync "$1" "$2" click 1; }

# Waits (bounded) until the pixel at x y is the given one.
wait_for_pixel() {
  for _ in $(seq 1 $ticks); do [ "$(pixel "$1" "$2")" = "$3" ] && return 0; sleep 0.1; done
  return 1
}

# A window of exactly this title.
titled_window() { viewable_window -v t="\"$1\":" '$2 == t {print $1}'; }

# The pixel at x y of an image inside bt.dat, as rrggbb (the pixel() form).
skin_pixel() {
  python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
    "$1" "$2" >"$work/skin-image.png"
  convert "$work/skin-image.png" -alpha off -crop "1x1+$3+$4" -depth 8 txt:- 2>/dev/null | awk 'NR == 2 {print $3}'
}

# Opens the server popup of the launcher instance DIR whose main window lies at MX MY and waits until it
# is drawn; row_x and row_y are then the row of the second server of the first area.
open_server_popup() {  # open_server_popup DIR MX MY
  local sx sy under
  read -r sx sy < <(python3 "$repo/tests/gui/skin_points.py" "$1/bt.dat" "$2" "$3" update:ServerBtn)
  read -r row_x row_y < <(python3 "$repo/tests/gui/skin_points.py" "$1/bt.dat" "$2" "$3" "row:1of3")
  under=$(pixel "$row_x" "$row_y")
  click_at "$sx" "$sy"
  wait_for_change "$row_x" "$row_y" "$under"
}

# Presses that row and waits until the choice is saved to the instance's tarn.ini.
pick_server_row() {  # pick_server_row DIR
  click_at "$row_x" "$row_y"
  wait_for_line "$1/tarn.ini" "ServerSid=102"
}

# Both: picks the second server of the first area.
choose_server() {  # choose_server DIR MX MY
  open_server_popup "$@" && pick_server_row "$1"
}

# Presses EnterGameBtn of the launcher instance DIR whose main window lies at MX MY.
press_play() {  # press_play DIR MX MY
  local ex ey
  read -r ex ey < <(python3 "$repo/tests/gui/skin_points.py" "$1/bt.dat" "$2" "$3" EnterGameBtn)
  click_at "$ex" "$ey"
}
