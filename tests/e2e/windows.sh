# Finding the viewer's windows on the X server of an e2e script, sourced by
# the scripts:
#   visible_window TITLE            prints the id of a visible window titled
#                                   exactly TITLE; fails when there is none
#   wait_for_window TITLE [TENTHS]  waits for one for up to TENTHS tenths of
#                                   a second (300: a loaded machine can be
#                                   slow to start the viewer), prints its id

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
