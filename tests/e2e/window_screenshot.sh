#!/usr/bin/env bash
# Runs the viewer in a real X server (Xvfb) and keeps screenshots of what it
# shows: the error box for a missing image folder, then the window itself
# over a small image folder. Checks the window's client size and that it
# opens centred on the screen.
#   window_screenshot.sh VIEWER ARTIFACT_FOLDER
. "$(dirname "$0")/harness.sh"

viewer=$(realpath "$1")
artifacts=$(realpath -m "$2")
mkdir -p "$artifacts"

start_display

# Ends the viewer. Without a window manager nothing can ask the window to
# close the way a user does (the window tests close it through Qt instead),
# so the process is stopped; it must still be running until then.
stop_viewer() {
  kill -0 "$pid" 2>/dev/null || fail "the viewer ended by itself"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

# 1. No Images folder beside the working directory: the error box, then the window.
mkdir -p "$root/missing/run"
(cd "$root/missing/run" && exec "$viewer") &
pid=$!
box=$(wait_for_window seethrough) || fail "no error box for the missing image folder"
sleep 0.5
import -window root "$artifacts/missing-folder-error-box.png"
# Without a window manager the box may not have the keyboard yet when the
# key comes, so Return is pressed again until the window opens.
window=
for _ in $(seq 30); do
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  window=$(wait_for_window Form1 10) && break
done
[[ -n $window ]] || fail "the window did not open after the error box"
stop_viewer

# 2. An image folder with a texture and one bitmap.
mkdir -p "$root/shown/run" "$root/shown/Images"
convert -size 16x16 pattern:checkerboard BMP3:"$root/shown/Images/backTexture_02.bmp"
convert -size 120x80 gradient:red-blue BMP3:"$root/shown/Images/picture.bmp"
# Options of Qt's own are the viewer's unknown options: refused, no window.
status=0
(cd "$root/shown/run" && exec "$viewer" -qwindowtitle Other -qwindowgeometry 200x100+0+0) 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "Qt's options gave status $status, not 2"
(cd "$root/shown/run" && exec "$viewer") &
pid=$!
window=$(wait_for_window Form1) || fail "the window did not open captioned Form1"
sleep 0.5
geometry=$(xdotool getwindowgeometry --shell "$window")
eval "$geometry"
[[ $WIDTH == 404 && $HEIGHT == 329 ]] || fail "client size is ${WIDTH}x${HEIGHT}, not 404x329"
# Centred in the 1280 x 1024 screen (no window manager: no frame).
[[ $X == $(((1280 - 404) / 2)) && $Y == $(((1024 - 329) / 2)) ]] || fail "window at $X,$Y is not centred"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$artifacts/window.png"
stop_viewer
echo "screenshots in $artifacts"
