# shellcheck shell=bash
# A private virtual X display, for sourcing (bash):
#
#   source scripts/xvfb.sh
#   xvfb_start DIR    start Xvfb on a free display number, wait until it
#                     answers, export DISPLAY; DIR gets display, xvfb.pid
#                     (its pid and start time) and xvfb.log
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
  # With its start time: process numbers come round again within minutes on
  # a busy machine, and a pid file left behind must never stop somebody
  # else's display (another run's, or the benchmark's in the middle of it).
  echo "$pid $(xvfb_started "$pid")" >"$dir/xvfb.pid"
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

# The start time of process PID, in clock ticks since boot (empty if gone).
xvfb_started() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  # Fields after the command name, which may hold spaces: starttime is the
  # 20th of them.
  read -ra stat <<<"${stat##*) }"
  echo "${stat[19]}"
}

xvfb_stop() {
  local dir=${1:?xvfb_stop DIR} pid started
  [[ -f $dir/xvfb.pid ]] || return 0
  read -r pid started <"$dir/xvfb.pid" || true
  rm -f "$dir/xvfb.pid"
  # Only the very process started here: same number, same start time.
  [[ -n $pid && -n $started && $(xvfb_started "$pid") == "$started" ]] || return 0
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
