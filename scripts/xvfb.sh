# shellcheck shell=bash
# A private virtual X display, for sourcing (bash):
#
#   source scripts/xvfb.sh
#   xvfb_start DIR    start Xvfb on a free display number, wait until it
#                     answers, export DISPLAY; DIR gets display, xvfb.pid
#                     and xvfb.log
#   xvfb_stop DIR     stop the display started in DIR, if it still runs
#
# Every private display of the project (./run, ./bench, the Wine session,
# the tests) is started here, with the same screen and options.

xvfb_start() {
  local dir=${1:?xvfb_start DIR} pid
  mkdir -p "$dir"
  xvfb_stop "$dir"
  rm -f "$dir/display"
  # -displayfd: Xvfb picks a free number and writes it to fd 3 once it
  # listens. -noreset: a server that resets after its last client left
  # refuses the next one for a moment.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/xvfb.pid"
  local waited=0
  until [[ -s $dir/display ]]; do
    if ! kill -0 "$pid" 2>/dev/null || ((waited >= 200)); then
      echo "Xvfb did not start, see $dir/xvfb.log:" >&2
      cat "$dir/xvfb.log" >&2
      xvfb_stop "$dir"
      return 1
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
  DISPLAY=":$(head -n1 "$dir/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "Xvfb on $DISPLAY does not answer, see $dir/xvfb.log" >&2
    xvfb_stop "$dir"
    return 1
  fi
}

xvfb_stop() {
  local dir=${1:?xvfb_stop DIR} pid
  [[ -f $dir/xvfb.pid ]] || return 0
  pid=$(<"$dir/xvfb.pid")
  rm -f "$dir/xvfb.pid"
  # Only if that process is still an Xvfb: the number may have been reused.
  [[ $(cat "/proc/$pid/comm" 2>/dev/null) == Xvfb ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  # It gets 5 s to go, then is killed; a display that even then stays is
  # reported, not waited for.
  local waited=0
  while kill -0 "$pid" 2>/dev/null; do
    if ((waited == 100)); then kill -KILL "$pid" 2>/dev/null || true; fi
    if ((waited == 200)); then
      echo "Xvfb ($pid) did not stop" >&2
      return 1
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
}
