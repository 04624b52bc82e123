#!/usr/bin/env bash
# Runs a command inside a private headless sway (a wlroots Wayland
# compositor) with its own session bus and accessibility bus, and cleans up
# after it.
#
#   sway-session.sh [--second-output] [--pointer DEVICE] WORKDIR -- COMMAND [ARGS...]
#
# The compositor has one output, HEADLESS-1, 1024x768 at 0,0; with
# --second-output also HEADLESS-2, 800x600 at 1024,0. A headless compositor
# has no input devices: --pointer runs DEVICE (pelorin_wl_pointer_device)
# to give the seat a pointer that windows see, and gives it a keyboard
# (wtype's virtual keyboard, kept for the session). COMMAND finds it
# through WAYLAND_DISPLAY and SWAYSOCK (swaymsg places windows:
# `for_window [app_id=...] floating enable, move position X Y`, and moves
# the pointer: `seat - cursor set X Y`). Its logs go to WORKDIR.
#
# Run as root (as CI does), everything runs as the system user pelorin-wl,
# made here when missing: a compositor refuses to run as root. Everything
# started here ends when the command ends or this script is stopped.
# COMMAND's exit status is this script's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
self="$here/$(basename "$0")"
# shellcheck source=SCRIPTDIR/wayland-session-lib.sh
source "$here/wayland-session-lib.sh"

if [[ ${1:-} == --in-dbus ]]; then
  # Inside dbus-run-session, as the user: the buses, the compositor, then
  # the command.
  workdir=$2
  shift 2
  stop_all_on_exit
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$workdir/at-spi-bus.log" 2>&1 &
  pids+=($!)
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$workdir/sway.conf" >"$workdir/sway.log" 2>&1 &
  sway_pid=$!
  pids+=("$sway_pid")
  SWAYSOCK=$XDG_RUNTIME_DIR/sway-ipc.$(id -u).$sway_pid.sock
  export SWAYSOCK
  for _ in $(seq 200); do
    [[ -S $SWAYSOCK ]] && swaymsg -t get_outputs >/dev/null 2>&1 && break
    kill -0 "$sway_pid" 2>/dev/null || { echo "sway did not start" >&2; cat "$workdir/sway.log" >&2; exit 1; }
    sleep 0.05
  done
  swaymsg -t get_outputs >/dev/null || { echo "sway did not answer" >&2; exit 1; }
  socket=$(cd "$XDG_RUNTIME_DIR" && find . -maxdepth 1 -type s -name 'wayland-*' ! -name '*.lock' | head -n 1)
  [[ -n $socket ]] || { echo "sway made no Wayland socket" >&2; exit 1; }
  export WAYLAND_DISPLAY=${socket#./}
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
      break
    fi
    sleep 0.1
  done
  if [[ -n $PELORIN_SWAY_POINTER ]]; then
    "$PELORIN_SWAY_POINTER" >"$workdir/pointer-device.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
      grep -q '^ready' "$workdir/pointer-device.log" && break
      sleep 0.05
    done
    grep -q '^ready' "$workdir/pointer-device.log" || { echo "no pointer device" >&2; exit 1; }
    swaymsg seat - cursor set 0 0 >/dev/null
    # And a keyboard that stays, as a user's does: a window mapped meanwhile
    # gets the keyboard's focus (a keyboard that appears later, as each
    # wtype's does, finds no focus to enter). It types nothing itself and
    # ends with this script, which holds the other end of its input.
    mkfifo "$XDG_RUNTIME_DIR/keyboard.fifo"
    wtype - <"$XDG_RUNTIME_DIR/keyboard.fifo" >"$workdir/keyboard.log" 2>&1 &
    pids+=($!)
    exec 9>"$XDG_RUNTIME_DIR/keyboard.fifo"
    for _ in $(seq 100); do
      swaymsg -t get_seats | grep -q '"type": "keyboard"' && break
      sleep 0.05
    done
    swaymsg -t get_seats | grep -q '"type": "keyboard"' || { echo "no keyboard" >&2; exit 1; }
  fi
  set +e
  "$@"
  rc=$?
  set -e
  exit "$rc"
fi

outputs=1
pointer=""
while [[ $# -gt 0 ]]; do
  case $1 in
  --second-output) outputs=2; shift ;;
  --pointer) pointer=$(realpath "$2"); shift 2 ;;
  --) shift; break ;;
  -*) echo "sway-session.sh: unknown option $1" >&2; exit 2 ;;
  *) workdir=$1; shift ;;
  esac
done
[[ -n ${workdir:-} && $# -gt 0 ]] || {
  echo "usage: sway-session.sh [--second-output] [--pointer DEVICE] WORKDIR -- COMMAND [ARGS...]" >&2
  exit 2
}
command -v sway >/dev/null || { echo "sway-session.sh: sway is not installed (scripts/install-deps.sh)" >&2; exit 1; }
mkdir -p "$workdir"
workdir=$(realpath "$workdir")

{
  echo "output HEADLESS-1 resolution 1024x768 position 0 0"
  ((outputs == 2)) && echo "output HEADLESS-2 resolution 800x600 position 1024 0"
  # Nothing on screen but what the tests show: no bar, no borders, no
  # pointer that wanders with the focus.
  echo "xwayland disable"
  echo "default_border none"
  echo "default_floating_border none"
  echo "focus_follows_mouse no"
  echo "mouse_warping none"
} >"$workdir/sway.conf"

make_runtime sway
take_test_user "$workdir" "$runtime"

# A clean environment of our own: no X display, no other compositor, quiet
# self-contained GTK with its accessibility bridge; and what the caller
# hands to the command (the tests' and sanitizers' settings).
keep_env
env_vars=(
  "PATH=$PATH" "HOME=$workdir" "USER=$test_user" "XDG_RUNTIME_DIR=$runtime" "XDG_SESSION_TYPE=wayland"
  "WLR_HEADLESS_OUTPUTS=$outputs" "GSETTINGS_BACKEND=memory" "NO_AT_BRIDGE=0" "GTK_A11Y=atspi"
  "PYTHONDONTWRITEBYTECODE=1" "LANG=${LANG:-C.UTF-8}" "PELORIN_SWAY_POINTER=$pointer" "${kept_env[@]}"
)
run_session "${as_test_user[@]}" env -i "${env_vars[@]}" dbus-run-session -- "$self" --in-dbus "$workdir" "$@"
