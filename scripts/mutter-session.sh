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
# through AT-SPI (tests/e2e/wayland/gnome_consent.py answers them). The
# portals do not run when COMMAND starts: as after a login, the bus starts
# xdg-desktop-portal at the first request and it has GNOME's backend
# started, each in this session's environment; the backend is started
# again the same way should it end (GNOME 43's crashes now and then, or a
# test ends it). Logs go to WORKDIR. COMMAND's exit status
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

  # The portal and GNOME's portal backend, started by the bus at the first
  # request (the service files written below), as after a login, in this
  # session's environment.
  { echo '#!/usr/bin/env bash'; export -p; echo "exec /usr/libexec/xdg-desktop-portal >>'$w/portal.log' 2>&1"; } \
    >"$w/portal-start.sh"
  { echo '#!/usr/bin/env bash'; export -p; echo "exec /usr/libexec/xdg-desktop-portal-gnome >>'$w/portal-gnome.log' 2>&1"; } \
    >"$w/portal-gnome-start.sh"
  chmod +x "$w/portal-start.sh" "$w/portal-gnome-start.sh"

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
# The portal and GNOME's portal backend are started by the bus (the scripts
# are written inside the session, which knows its environment).
cat >"$workdir/dbus-services/org.freedesktop.portal.Desktop.service" <<EOF
[D-BUS Service]
Name=org.freedesktop.portal.Desktop
Exec=$workdir/portal-start.sh
EOF
cat >"$workdir/dbus-services/org.freedesktop.impl.portal.desktop.gnome.service" <<EOF
[D-BUS Service]
Name=org.freedesktop.impl.portal.desktop.gnome
Exec=$workdir/portal-gnome-start.sh
EOF

run_session dbus-run-session --config-file="$workdir/session-bus.conf" -- "$self" --in-dbus "$@"
