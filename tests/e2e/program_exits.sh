#!/usr/bin/env bash
# How the viewer's process ends:
#   - where no display can be opened (none named, only a Wayland one that is
#     not there, an X display that is not there), with one line and status 1,
#     and ./run's own check before it builds anything in the same words;
#   - in a real X server (Xvfb), within a generous bound of its window being
#     closed by a key, with the window class its desktop entry names, also
#     while one of its threads waits for good on the opening of a picture.
#   program_exits.sh VIEWER RUN_SCRIPT BOUND_MS HOLD_OPEN
# BOUND_MS is how long after its window is gone the process may take to end;
# sanitizer builds spend longer checking at exit. HOLD_OPEN is the test
# program that holds a file's opening.
. "$(dirname "$0")/harness.sh"

viewer=$(realpath "$1")
run_script=$(realpath "$2")
bound_ms=$3
hold_open=$(realpath "$4")

mkdir -p "$root/shown/run" "$root/shown/Images"
convert -size 16x16 pattern:checkerboard BMP3:"$root/shown/Images/backTexture_02.bmp"
cd "$root/shown/run"

# 1. No display: one line, status 1 (not Qt's abort, status 134).
expect_no_display() {
  local what=$1 line=$2 status=0 err
  shift 2
  err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$root/runtime" "$@" 2>&1 >/dev/null) ||
    status=$?
  [[ $status == 1 ]] || fail "$what: exit status $status, not 1"
  [[ $err == "$line" ]] || fail "$what: said '$err', not '$line'"
}
words='cannot open the window: no display could be opened'
expect_no_display "no display named" \
  "seethrough: $words (DISPLAY not set, WAYLAND_DISPLAY not set)" "$viewer"
expect_no_display "only a Wayland display that is not there" \
  "seethrough: $words (DISPLAY not set, WAYLAND_DISPLAY=wayland-none)" WAYLAND_DISPLAY=wayland-none "$viewer"
expect_no_display "an X display that is not there" \
  "seethrough: $words (DISPLAY=:999, WAYLAND_DISPLAY not set, QT_QPA_PLATFORM=xcb)" \
  DISPLAY=:999 QT_QPA_PLATFORM=xcb "$viewer"
expect_no_display "./run without a display" \
  "./run: $words (DISPLAY not set, WAYLAND_DISPLAY not set)" "$run_script"

# 2. Closing the window ends the process at once. The time counts from the
# window being gone, since without a window manager a key may take a moment
# (or a second press) to reach the window.
#   close_by_key KEY WHAT: closes the viewer $pid's window with KEY and
#   checks that the process ends with status 0 within the bound; sets
#   first_key to when KEY was first pressed
close_by_key() {
  local key=$1 what=$2 window class gone status elapsed_ms
  window=$(wait_for_window Form1) || fail "$what: the window did not open"
  class=$(xprop -id "$window" WM_CLASS)
  [[ $class == 'WM_CLASS(STRING) = "seethrough", "seethrough"' ]] || fail "window class: $class"
  first_key=$(date +%s%N)
  gone=
  for _ in $(seq 30); do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key "$key"
    for _ in $(seq 100); do
      if ! visible_window Form1 >/dev/null; then
        gone=$(date +%s%N)
        break 2
      fi
      sleep 0.01
    done
  done
  [[ -n $gone ]] || fail "$what: the window did not close"
  status=0
  wait "$pid" || status=$?
  pid=
  elapsed_ms=$((($(date +%s%N) - gone) / 1000000))
  [[ $status == 0 ]] || fail "$what: exit status $status"
  # The process ends within 0.1 s of its window closing; the bound leaves room
  # for a busy machine and still catches a teardown that holds it for seconds.
  ((elapsed_ms < bound_ms)) || fail "$what: the process ended ${elapsed_ms} ms after its window closed"
  echo "$what: the process ended ${elapsed_ms} ms after its window closed"
}
start_display
for key in q Escape ctrl+q; do
  "$viewer" &
  pid=$!
  close_by_key "$key" "$key"
done

# 3. The same while a thread of the viewer waits for good in the kernel: of
# the two files named, the second is read ahead, and its opening does not
# return while hold_open holds it (for the lease break time, 45 s by default).
convert -size 4x4 xc:red "$root/shown/Images/1.png"
convert -size 4x4 xc:lime "$root/shown/Images/2.png"
"$hold_open" "$root/shown/Images/2.png" >"$root/held" &
holder=$!
trap 'kill "$holder" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 100); do
  [[ $(<"$root/held") == held ]] && break
  sleep 0.05
done
[[ $(<"$root/held") == held ]] || fail "hold_open did not hold 2.png"
"$viewer" ../Images/1.png ../Images/2.png &
pid=$!
waiting=
for _ in $(seq 200); do
  if grep -qs break_lease /proc/"$pid"/task/*/wchan; then
    waiting=1
    break
  fi
  sleep 0.05
done
[[ -n $waiting ]] || fail "no thread of the viewer waited on the opening of 2.png"
close_by_key Escape "Escape with a thread waiting on 2.png"
# A close that waited for that thread would keep the window until the lease
# is broken; a few key presses take a few seconds at most.
since_key_ms=$((($(date +%s%N) - first_key) / 1000000))
((since_key_ms < 10000)) || fail "the process ended ${since_key_ms} ms after the first key press"
kill "$holder"
wait "$holder" 2>/dev/null || true
