#!/usr/bin/env bash
# Runs a command on a private virtual X display and cleans up after it.
#
#   x-session.sh [--atspi] [--recorder BIN] WORKDIR -- COMMAND [ARGS...]
#
# --atspi     runs COMMAND inside its own D-Bus session with the
#             accessibility bus started, so GTK programs show up in AT-SPI
# --recorder  starts the click recorder BIN at 300x300+20+20 with the
#             keyboard focus before COMMAND, logging to WORKDIR/recorder.log;
#             COMMAND finds it through PELORIN_RECORDER_PID / _LOG
#
# Everything started here (the display, the buses, the recorder, programs
# the command left behind) ends when the command ends or this script is
# stopped. COMMAND's exit status is this script's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [[ ${1:-} == --in-dbus ]]; then
  # Inside dbus-run-session: the accessibility bus, then the command.
  shift
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$PELORIN_X_WORKDIR/at-spi-bus.log" 2>&1 &
  launcher=$!
  trap 'kill "$launcher" 2>/dev/null || true' EXIT
  # The accessibility bus is ready once it answers on the session bus.
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
      break
    fi
    sleep 0.1
  done
  "$@"
  exit
fi

atspi=0
recorder=""
while [[ $# -gt 0 ]]; do
  case $1 in
  --atspi) atspi=1; shift ;;
  --recorder) recorder=$(realpath "$2"); shift 2 ;;
  --) shift; break ;;
  -*) echo "x-session.sh: unknown option $1" >&2; exit 2 ;;
  *) workdir=$1; shift ;;
  esac
done
[[ -n ${workdir:-} && $# -gt 0 ]] || {
  echo "usage: x-session.sh [--atspi] [--recorder BIN] WORKDIR -- COMMAND [ARGS...]" >&2
  exit 2
}
mkdir -p "$workdir"
workdir=$(realpath "$workdir")
export PELORIN_X_WORKDIR=$workdir

xvfb_pid=""
recorder_pid=""
session_pid=""
cleanup() {
  local rc=$?
  # The command's own process group first, then the recorder and the display
  # (X clients still connected end with it).
  [[ -n $session_pid ]] && kill -TERM -- "-$session_pid" 2>/dev/null || true
  [[ -n $recorder_pid ]] && kill "$recorder_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  sleep 0.2
  [[ -n $session_pid ]] && kill -KILL -- "-$session_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill -KILL "$xvfb_pid" 2>/dev/null || true
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The display: Xvfb picks a free number and writes it to fd 3.
rm -f "$workdir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $workdir/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start, see $workdir/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $workdir/display ]] || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$workdir/display")"
unset WAYLAND_DISPLAY

# Quiet, self-contained GTK: no settings daemon, a private runtime folder.
export GSETTINGS_BACKEND=memory
export XDG_RUNTIME_DIR=$workdir/runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=0 GTK_A11Y=atspi
# No bytecode caches in the source tree.
export PYTHONDONTWRITEBYTECODE=1

if [[ -n $recorder ]]; then
  export PELORIN_RECORDER_LOG=$workdir/recorder.log
  : >"$PELORIN_RECORDER_LOG"
  "$recorder" --geometry 300x300+20+20 --log "$PELORIN_RECORDER_LOG" --focus 2>"$workdir/recorder.err" &
  recorder_pid=$!
  export PELORIN_RECORDER_PID=$recorder_pid
  for _ in $(seq 100); do
    grep -q '^ready ' "$PELORIN_RECORDER_LOG" && break
    kill -0 "$recorder_pid" 2>/dev/null || { echo "the recorder did not start" >&2; cat "$workdir/recorder.err" >&2; exit 1; }
    sleep 0.1
  done
  grep -q '^ready ' "$PELORIN_RECORDER_LOG" || { echo "the recorder did not get ready" >&2; exit 1; }
fi

# The command runs in a session of its own so that whatever it leaves
# behind can be ended as one group.
if ((atspi)); then
  setsid dbus-run-session -- "$here/x-session.sh" --in-dbus "$@" &
else
  setsid "$@" &
fi
session_pid=$!
set +e
wait "$session_pid"
rc=$?
set -e
exit "$rc"
