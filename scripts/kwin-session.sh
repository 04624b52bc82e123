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
# KWin's restricted protocols (the tests' keyboard and pointer are KWin's
# fake input), and on Plasma 6 the permission store lets programs that are
# not sandboxed control input without a dialog.
#
# Plasma 5.27 and 6 both run here; PELORIN_PLASMA (5 or 6) tells COMMAND
# which.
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

  # The global shortcuts' daemon (Plasma 5: a program of its own; Plasma
  # 6: inside KWin), then the portals, started here rather than activated
  # by the bus so that they see this session's display.
  accel_log=$w/kwin.log
  if ((PELORIN_PLASMA < 6)); then
    accel_log=$w/kglobalaccel.log
    kglobalaccel5 >"$accel_log" 2>&1 &
    pids+=($!)
  fi
  wait_for 400 has_name org.kde.kglobalaccel ||
    { echo "kwin-session: kglobalaccel did not start" >&2; cat "$accel_log" >&2; exit 1; }
  QT_QPA_PLATFORM=wayland /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$w/portal-kde.log" 2>&1 &
  pids+=($!)
  wait_for 400 has_name org.freedesktop.impl.portal.desktop.kde ||
    { echo "kwin-session: xdg-desktop-portal-kde did not start" >&2; cat "$w/portal-kde.log" >&2; exit 1; }
  /usr/libexec/xdg-desktop-portal >"$w/portal.log" 2>&1 &
  pids+=($!)
  export PELORIN_PORTAL_PID=$!
  wait_for 400 has_name org.freedesktop.portal.Desktop ||
    { echo "kwin-session: xdg-desktop-portal did not start" >&2; cat "$w/portal.log" >&2; exit 1; }
  # Plasma 6 asks before a program controls input, unless the permission
  # store authorizes it ("kde-authorized", as KDE sets up machines run
  # without a person at them): the empty app ID stands for programs that
  # are not sandboxed. Plasma 5.27 asks nothing of those.
  if ((PELORIN_PLASMA >= 6)); then
    gdbus call --session -d org.freedesktop.impl.portal.PermissionStore -o /org/freedesktop/impl/portal/PermissionStore \
      -m org.freedesktop.impl.portal.PermissionStore.SetPermission kde-authorized true remote-desktop "" "['yes']" \
      >/dev/null || { echo "kwin-session: the permission store took no permission" >&2; exit 1; }
  fi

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
rm -rf "$HOME"
mkdir -p "$HOME" "$workdir/bin"

# The packaged KWin carries a file capability that cannot be granted here,
# so its exec fails: a plain copy runs, under the same name (its Qt
# platform plugin is found by the program's name).
cp /usr/bin/kwin_wayland "$workdir/bin/kwin_wayland"

# Plasma's major version (5 or 6), which the tests read too.
plasma=$("$workdir/bin/kwin_wayland" --version 2>/dev/null | sed -n 's/^kwin \([0-9]*\)\..*/\1/p')
[[ -n $plasma ]] || { echo "kwin-session: cannot tell KWin's version" >&2; exit 1; }
export PELORIN_PLASMA=$plasma KDE_FULL_SESSION=true KDE_SESSION_VERSION=$plasma
# Without Plasma's own platform theme (plasma-integration, not installed
# here), Qt 6 picks its built-in KDE theme in a full KDE session, and
# KWin 6.3 crashes at start with it: the Qt programs take the plain one.
export QT_QPA_PLATFORMTHEME=generic

write_session_bus_conf "$workdir"

run_session dbus-run-session --config-file="$workdir/session-bus.conf" -- "$self" --in-dbus "$@"
