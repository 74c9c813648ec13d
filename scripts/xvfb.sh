# A private X server for the scripts that need one, sourced by them:
#   start_xvfb [WxHxD]   starts Xvfb, exports DISPLAY, sets xvfb_pid
#   stop_xvfb            ends it, waits for it (freeing its display) and
#                        puts DISPLAY back as it was
# Xvfb picks a free display itself and writes its number once it is ready;
# a display number chosen beforehand (xvfb-run -a) can be taken by another
# X server started at the same moment.

xvfb_pid=
xvfb_display_before=${DISPLAY-}

start_xvfb() {
  local geometry=${1:-1280x1024x24} file log
  file=$(mktemp)
  log=$(mktemp)
  # -noreset: by default the server resets itself whenever its last client
  # leaves, and a client connecting meanwhile (the next viewer of a test) is
  # refused.
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$file" 2>"$log" &
  xvfb_pid=$!
  # Up to 30 s: on a loaded machine the server can be slow to come up.
  for _ in $(seq 600); do
    [[ $(<"$file") == *[0-9] ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb did not start: $(<"$log")" >&2
      xvfb_pid=
      rm -f "$file" "$log"
      return 1
    fi
    sleep 0.05
  done
  if [[ $(<"$file") != *[0-9] ]]; then
    echo "Xvfb gave no display within 30 s: $(<"$log")" >&2
    rm -f "$file" "$log"
    return 1
  fi
  export DISPLAY=:$(<"$file")
  rm -f "$file"
  if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
    echo "Xvfb on $DISPLAY takes no connections: $(<"$log")" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

stop_xvfb() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
  if [[ -n $xvfb_display_before ]]; then
    export DISPLAY=$xvfb_display_before
  else
    unset DISPLAY
  fi
}
