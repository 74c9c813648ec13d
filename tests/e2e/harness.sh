# What the e2e scripts share, sourced by each before anything else. It sets
# strict mode (a failing command, an unset variable or a failing stage of a
# pipeline ends the script) and gives:
#   root                            a temporary folder, removed at exit, with
#                                   root/runtime (mode 700) for the viewer's
#                                   XDG_RUNTIME_DIR
#   pid                             the viewer's process, ended at exit when
#                                   set; a script sets it when it starts one
#                                   and clears it once it has waited for it
#   fail MESSAGE                    says "FAIL: MESSAGE" on standard error and
#                                   ends the script with status 1
#   start_display                   a private X server (scripts/xvfb.sh),
#                                   stopped at exit, for the viewer: exports
#                                   DISPLAY, QT_QPA_PLATFORM=xcb and
#                                   XDG_RUNTIME_DIR; fails without one
#   visible_window TITLE            prints the id of a visible window titled
#                                   exactly TITLE; fails when there is none
#   wait_for_window TITLE [TENTHS]  waits for one for up to TENTHS tenths of
#                                   a second (300: a loaded machine can be
#                                   slow to start the viewer), prints its id

set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

root=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  stop_xvfb
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -m 700 "$root/runtime"

fail() { echo "FAIL: $*" >&2; exit 1; }

start_display() {
  start_xvfb || fail "no X server"
  export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$root/runtime
}

visible_window() {
  local ids
  # The whole list is read before its first line is taken: under pipefail a
  # reader that stops early would kill xdotool.
  ids=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null) && [[ -n $ids ]] || return 1
  echo "${ids%%$'\n'*}"
}

wait_for_window() {
  local _
  for _ in $(seq "${2:-300}"); do
    visible_window "$1" && return 0
    sleep 0.1
  done
  return 1
}
