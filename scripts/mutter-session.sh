#!/usr/bin/env bash
# Runs a command inside a headless GNOME Wayland session (mutter) with the
# desktop portals, PipeWire and AT-SPI, and stops everything after it.
#
#   mutter-session.sh [--monitors N] WORKDIR -- COMMAND [ARGS...]
#
# The session has N virtual monitors (1 by default) of 1024x768, side by
# side. COMMAND finds it through
# WAYLAND_DISPLAY, the session bus (DBUS_SESSION_BUS_ADDRESS) and the
# accessibility bus; the portal's consent dialogs are GTK windows reachable
# through AT-SPI (tests/e2e/wayland/gnome_consent.py answers them).
# PELORIN_PORTAL_GNOME_PID is the pid of GNOME's portal backend as first
# started; should it end (GNOME 43's crashes now and then, or a test ends
# it), the bus starts it again at the next request, in this session's
# environment, as on a desktop. Logs go to WORKDIR. COMMAND's exit status
# is this script's.
#
# Run as root (as CI does), the session runs as an unprivileged test user,
# made here if it does not exist yet: mutter and the portals refuse or
# misbehave as root. WORKDIR is handed to that user; COMMAND must be
# readable by it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")
# shellcheck source=SCRIPTDIR/wayland-session-lib.sh
source "$here/wayland-session-lib.sh"

if [[ ${1:-} == --in-dbus ]]; then
  # Inside dbus-run-session, as the test user: the services, then COMMAND.
  shift
  w=$PELORIN_MUTTER_WORKDIR
  stop_all_on_exit

  # The accessibility bus, started by the bus on this first call.
  wait_for 200 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress ||
    { echo "mutter-session: the accessibility bus did not start" >&2; exit 1; }

  # The screen-cast streams of the portals go through PipeWire: it must be
  # there before mutter starts.
  pipewire >"$w/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for 200 test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
    { echo "mutter-session: PipeWire did not start" >&2; cat "$w/pipewire.log" >&2; exit 1; }
  wireplumber >"$w/wireplumber.log" 2>&1 &
  pids+=($!)

  export WAYLAND_DISPLAY=pelorin-mutter
  virtual_monitors=()
  for _ in $(seq "$PELORIN_MUTTER_MONITORS"); do virtual_monitors+=(--virtual-monitor 1024x768); done
  mutter --headless --wayland --no-x11 "${virtual_monitors[@]}" --wayland-display "$WAYLAND_DISPLAY" \
    >"$w/mutter.log" 2>&1 &
  pids+=($!)
  wait_for 400 has_name org.gnome.Mutter.ScreenCast ||
    { echo "mutter-session: mutter did not start" >&2; cat "$w/mutter.log" >&2; exit 1; }
  wait_for 200 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ||
    { echo "mutter-session: no Wayland socket" >&2; exit 1; }

  # GNOME's portal backend, should it end, is started again by the bus
  # (the service file written below) in this session's environment.
  { echo '#!/usr/bin/env bash'; export -p; echo "exec /usr/libexec/xdg-desktop-portal-gnome >>'$w/portal-gnome.log' 2>&1"; } \
    >"$w/portal-gnome-again.sh"
  chmod +x "$w/portal-gnome-again.sh"

  # The portals, started here rather than activated by the bus so that they
  # see this session's display and accessibility settings.
  /usr/libexec/xdg-desktop-portal-gnome >"$w/portal-gnome.log" 2>&1 &
  pids+=($!)
  # Tests end it to see what the program does when the casting stops.
  export PELORIN_PORTAL_GNOME_PID=$!
  wait_for 400 has_name org.freedesktop.impl.portal.desktop.gnome ||
    { echo "mutter-session: xdg-desktop-portal-gnome did not start" >&2; cat "$w/portal-gnome.log" >&2; exit 1; }
  /usr/libexec/xdg-desktop-portal >"$w/portal.log" 2>&1 &
  pids+=($!)
  wait_for 400 has_name org.freedesktop.portal.Desktop ||
    { echo "mutter-session: xdg-desktop-portal did not start" >&2; cat "$w/portal.log" >&2; exit 1; }

  set +e
  "$@"
  exit $?
fi

monitors=1
if [[ ${1:-} == --monitors ]]; then
  monitors=${2:-}
  shift 2
fi
[[ $# -ge 3 && $2 == -- && $monitors =~ ^[1-9]$ ]] || {
  echo "usage: mutter-session.sh [--monitors N] WORKDIR -- COMMAND [ARGS...]" >&2
  exit 2
}
workdir=$1
shift 2
mkdir -p "$workdir"
workdir=$(realpath "$workdir")

rerun_as_test_user "$workdir" --monitors "$monitors" "$workdir" -- "$@"

# As the test user: a home, runtime and state of our own under WORKDIR.
export PELORIN_MUTTER_WORKDIR=$workdir PELORIN_MUTTER_MONITORS=$monitors
make_runtime mutter
export_session_env "$workdir" GNOME
mkdir -p "$HOME"
write_session_bus_conf "$workdir"
# GNOME's portal backend can be started again by the bus once it ended
# (the script is written inside the session, which knows its environment).
cat >"$workdir/dbus-services/org.freedesktop.impl.portal.desktop.gnome.service" <<EOF
[D-BUS Service]
Name=org.freedesktop.impl.portal.desktop.gnome
Exec=$workdir/portal-gnome-again.sh
EOF

run_session dbus-run-session --config-file="$workdir/session-bus.conf" -- "$self" --in-dbus "$@"
