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
# shellcheck source=xvfb.sh
source "$here/xvfb.sh"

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

recorder_pid=""
session_pid=""
cleanup() {
  local rc=$? waited=0
  # The command's own process group first, then the recorder and the display
  # (X clients still connected end with it).
  if [[ -n $session_pid ]]; then
    kill -TERM -- "-$session_pid" 2>/dev/null || true
    while kill -0 -- "-$session_pid" 2>/dev/null && ((waited < 100)); do
      sleep 0.05
      waited=$((waited + 1))
    done
    kill -KILL -- "-$session_pid" 2>/dev/null || true
  fi
  [[ -n $recorder_pid ]] && kill "$recorder_pid" 2>/dev/null || true
  xvfb_stop "$workdir" || true
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

xvfb_start "$workdir"

# Quiet, self-contained GTK: no settings daemon, a private runtime folder.
export GSETTINGS_BACKEND=memory
export XDG_RUNTIME_DIR=$workdir/runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# GTK's accessibility bridge only where there is a bus for it.
if ((atspi)); then
  export NO_AT_BRIDGE=0 GTK_A11Y=atspi
else
  export NO_AT_BRIDGE=1
fi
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
