#!/usr/bin/env bash
# Runs a command inside a headless KDE Plasma Wayland session (KWin) with
# the desktop portals, PipeWire, global shortcuts and AT-SPI, and stops
# everything after it.
#
#   kwin-session.sh [--outputs N] WORKDIR -- COMMAND [ARGS...]
#
# The session has N virtual monitors (1 by default) of 1024x768 side by
# side. COMMAND finds it through WAYLAND_DISPLAY, the session bus
# (DBUS_SESSION_BUS_ADDRESS) and the accessibility bus; PELORIN_KWIN_WORKDIR
# is WORKDIR, where the logs go. COMMAND's exit status is this script's.
#
# Run as root (as CI does), the session runs as an unprivileged test user,
# made here if it does not exist yet (the one mutter-session.sh uses):
# KWin and the portals misbehave as root. WORKDIR is handed to that user;
# COMMAND must be readable by it.
#
# For tests only: KWIN_WAYLAND_NO_PERMISSION_CHECKS lets every client use
# KWin's restricted protocols.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")
# shellcheck source=SCRIPTDIR/wayland-session-lib.sh
source "$here/wayland-session-lib.sh"

if [[ ${1:-} == --in-dbus ]]; then
  # Inside dbus-run-session, as the test user: the services, then COMMAND.
  shift
  w=$PELORIN_KWIN_WORKDIR
  stop_all_on_exit

  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$w/at-spi-bus.log" 2>&1 &
  pids+=($!)
  wait_for 200 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress ||
    { echo "kwin-session: the accessibility bus did not start" >&2; exit 1; }

  # KWin's screen casts (which the portal's streams are) go through PipeWire.
  pipewire >"$w/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for 200 test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
    { echo "kwin-session: PipeWire did not start" >&2; cat "$w/pipewire.log" >&2; exit 1; }
  wireplumber >"$w/wireplumber.log" 2>&1 &
  pids+=($!)

  export WAYLAND_DISPLAY=pelorin-kwin
  KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "$w/bin/kwin_wayland" --virtual --width 1024 --height 768 \
    --output-count "$PELORIN_KWIN_OUTPUTS" --socket "$WAYLAND_DISPLAY" --no-lockscreen --no-kactivities \
    >"$w/kwin.log" 2>&1 &
  pids+=($!)
  wait_for 400 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ||
    { echo "kwin-session: KWin did not start" >&2; cat "$w/kwin.log" >&2; exit 1; }
  wait_for 400 has_name org.kde.KWin ||
    { echo "kwin-session: KWin is not on the bus" >&2; cat "$w/kwin.log" >&2; exit 1; }

  # The global shortcuts' daemon, then the portals, started here rather
  # than activated by the bus so that they see this session's display.
  kglobalaccel5 >"$w/kglobalaccel.log" 2>&1 &
  pids+=($!)
  wait_for 400 has_name org.kde.kglobalaccel ||
    { echo "kwin-session: kglobalaccel did not start" >&2; cat "$w/kglobalaccel.log" >&2; exit 1; }
  QT_QPA_PLATFORM=wayland /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$w/portal-kde.log" 2>&1 &
  pids+=($!)
  wait_for 400 has_name org.freedesktop.impl.portal.desktop.kde ||
    { echo "kwin-session: xdg-desktop-portal-kde did not start" >&2; cat "$w/portal-kde.log" >&2; exit 1; }
  /usr/libexec/xdg-desktop-portal >"$w/portal.log" 2>&1 &
  pids+=($!)
  export PELORIN_PORTAL_PID=$!
  wait_for 400 has_name org.freedesktop.portal.Desktop ||
    { echo "kwin-session: xdg-desktop-portal did not start" >&2; cat "$w/portal.log" >&2; exit 1; }

  set +e
  "$@"
  exit $?
fi

outputs=1
if [[ ${1:-} == --outputs ]]; then
  outputs=$2
  shift 2
fi
[[ $# -ge 3 && $2 == -- ]] || {
  echo "usage: kwin-session.sh [--outputs N] WORKDIR -- COMMAND [ARGS...]" >&2
  exit 2
}
workdir=$1
shift 2
mkdir -p "$workdir"
workdir=$(realpath "$workdir")

rerun_as_test_user "$workdir" --outputs "$outputs" "$workdir" -- "$@"

# As the test user: a home, runtime and state of our own under WORKDIR.
export PELORIN_KWIN_WORKDIR=$workdir PELORIN_KWIN_OUTPUTS=$outputs
make_runtime kwin
export_session_env "$workdir" KDE
export KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
rm -rf "$HOME"
mkdir -p "$HOME" "$workdir/bin"

# The packaged KWin carries a file capability that cannot be granted here,
# so its exec fails: a plain copy runs, under the same name (its Qt
# platform plugin is found by the program's name).
cp /usr/bin/kwin_wayland "$workdir/bin/kwin_wayland"

write_session_bus_conf "$workdir"

run_session dbus-run-session --config-file="$workdir/session-bus.conf" -- "$self" --in-dbus "$@"
