#!/usr/bin/env bash
# Runs a command inside a headless GNOME Wayland session with PipeWire,
# AT-SPI and the desktop portals, and stops everything after it.
#
#   mutter-session.sh [--shell] [--monitors N] WORKDIR -- COMMAND [ARGS...]
#
# The compositor is mutter alone, or with --shell GNOME Shell (gnome-shell
# --headless, as GNOME users have it since the shell is mutter's plugin:
# its own dialogs, keyboard shortcuts and a system bus of the session's
# own). The session has N virtual monitors (1 by default) of 1024x768,
# side by side. COMMAND finds it through WAYLAND_DISPLAY, the session bus
# (DBUS_SESSION_BUS_ADDRESS) and the accessibility bus;
# PELORIN_GNOME_DESKTOP says which desktop runs ("shell" or "mutter") and
# PELORIN_MUTTER_WORKDIR is WORKDIR, where the logs go.
#
# No portal runs when COMMAND starts, as after a login: the first request
# to the portal starts it through the bus (xdg-desktop-portal, then GNOME's
# backend and, for keyboard shortcuts, Settings' shortcut provider), in
# this session's environment, and so does a later request once one of them
# ended. The portal's consent dialogs are GTK windows reachable through
# AT-SPI (tests/e2e/wayland/gnome_consent.py answers them). GSettings are
# a key file under WORKDIR (GSETTINGS_BACKEND=keyfile), read by every
# program of the session: accessibility is on there, as an assistive
# tool would have it. COMMAND's exit status is this script's.
#
# Run as root (as CI does), the session runs as an unprivileged test user,
# made here if it does not exist yet: mutter and the portals refuse or
# misbehave as root. WORKDIR is handed to that user; COMMAND must be
# readable by it. A desktop asked for that is not installed, or that does
# not start, fails the script with what is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")
# shellcheck source=SCRIPTDIR/wayland-session-lib.sh
source "$here/wayland-session-lib.sh"

shell_property() { # NAME [VALUE]: org.gnome.Shell's property, read, or set
  if (($# == 2)); then
    dbus-send --session --print-reply --dest=org.gnome.Shell /org/gnome/Shell org.freedesktop.DBus.Properties.Set \
      string:org.gnome.Shell "string:$1" "variant:$2"
  else
    dbus-send --session --print-reply --dest=org.gnome.Shell /org/gnome/Shell org.freedesktop.DBus.Properties.Get \
      string:org.gnome.Shell "string:$1"
  fi
}
leave_overview() { # succeeds once the overview is closed
  shell_property OverviewActive | grep -q 'boolean false' && return 0
  shell_property OverviewActive boolean:false >/dev/null
  return 1
}

if [[ ${1:-} == --in-dbus ]]; then
  # Inside dbus-run-session, as the test user: the services, then COMMAND.
  shift
  w=$PELORIN_MUTTER_WORKDIR
  desktop=$PELORIN_GNOME_DESKTOP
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
  compositor=(mutter --headless --wayland --no-x11 --wayland-display "$WAYLAND_DISPLAY")
  for _ in $(seq "$PELORIN_MUTTER_MONITORS"); do compositor+=(--virtual-monitor 1024x768); done
  ready=org.gnome.Mutter.ScreenCast
  if [[ $desktop == shell ]]; then
    # GNOME Shell asks the system bus (logind, accounts) and will not start
    # without one: the session's own, which has none of those services.
    dbus-daemon --config-file="$w/system-bus.conf" --nofork >"$w/system-bus.log" 2>&1 &
    pids+=($!)
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/system-bus
    wait_for 200 dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetId ||
      { echo "mutter-session: the session's system bus did not start" >&2; cat "$w/system-bus.log" >&2; exit 1; }
    compositor[0]=gnome-shell
    ready=org.gnome.Shell
  fi
  "${compositor[@]}" >"$w/$desktop.log" 2>&1 &
  pids+=($!)
  { wait_for 600 has_name "$ready" && wait_for 200 has_name org.gnome.Mutter.ScreenCast; } ||
    { echo "mutter-session: $desktop did not start" >&2; cat "$w/$desktop.log" >&2; exit 1; }
  wait_for 200 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ||
    { echo "mutter-session: no Wayland socket" >&2; exit 1; }
  if [[ $desktop == shell ]]; then
    # Until its start-up ends (which it logs, as it tells systemd), the
    # shell covers the screen with a pane that takes every event and runs
    # no keyboard shortcut. It then shows the overview, as after a login;
    # the user leaves it for the desktop.
    wait_for 600 grep -q "GNOME Shell started at" "$w/shell.log" ||
      { echo "mutter-session: gnome-shell did not finish starting" >&2; cat "$w/shell.log" >&2; exit 1; }
    wait_for 200 leave_overview ||
      { echo "mutter-session: gnome-shell's overview did not close" >&2; exit 1; }
  fi

  # The desktop's major version ("mutter 43.8", "GNOME Shell 48.7"), for
  # COMMAND.
  PELORIN_GNOME_VERSION=$("${compositor[0]}" --version | sed -n 's/^[^0-9]* \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
  export PELORIN_GNOME_VERSION

  # What the bus starts, it starts in this environment (as a session
  # manager hands the bus its own); no portal runs yet.
  export -p >"$w/session.env"

  set +e
  "$@"
  exit $?
fi

# As the caller: which desktop, and whether it is there.
desktop=mutter
monitors=1
while [[ ${1:-} == --shell || ${1:-} == --monitors ]]; do
  case $1 in
  --shell) desktop=shell; shift ;;
  --monitors) monitors=${2:-}; shift 2 ;;
  esac
done
[[ $# -ge 3 && $2 == -- && $monitors =~ ^[1-9]$ ]] || {
  echo "usage: mutter-session.sh [--shell] [--monitors N] WORKDIR -- COMMAND [ARGS...]" >&2
  exit 2
}
workdir=$1
shift 2
needed=(/usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome pipewire wireplumber dbus-daemon)
if [[ $desktop == shell ]]; then
  needed+=(gnome-shell /usr/libexec/gnome-control-center-global-shortcuts-provider)
else
  needed+=(mutter)
fi
for program in "${needed[@]}"; do
  command -v "$program" >/dev/null ||
    { echo "mutter-session: $program is not installed; the GNOME session cannot start" >&2; exit 1; }
done
mkdir -p "$workdir"
workdir=$(realpath "$workdir")

option=()
[[ $desktop == shell ]] && option=(--shell)
rerun_as_test_user "$workdir" "${option[@]}" --monitors "$monitors" "$workdir" -- "$@"

# As the test user: a home, runtime and state of our own under WORKDIR,
# new for each session, as a new user's, and this session's logs only.
export PELORIN_MUTTER_WORKDIR=$workdir PELORIN_MUTTER_MONITORS=$monitors PELORIN_GNOME_DESKTOP=$desktop
make_runtime mutter
export_session_env "$workdir" GNOME
rm -rf "$HOME" "$workdir"/*.log
mkdir -p "$HOME"
write_session_bus_conf "$workdir"

# GSettings in a key file: every program of the session reads (and sees
# changes to) the same settings, as with dconf. Accessibility on: GNOME
# Shell then shows its own interface over AT-SPI too. New windows in the
# middle of the screen, where tests know them to be. No hot corner (the
# tests put the pointer on the top-left pixel, which would open the
# overview) and no "Welcome" tour over the desktop.
export GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<EOF
[org/gnome/desktop/interface]
toolkit-accessibility=true
enable-hot-corners=false

[org/gnome/mutter]
center-new-windows=true

[org/gnome/shell]
welcome-dialog-last-shown-version='999'
EOF

# The services the bus starts on the first request to them, in the
# session's environment (written inside the session), each with its log
# in WORKDIR, appended to: each may be started again once it ended.
cat >"$workdir/activate.sh" <<EOF
#!/usr/bin/env bash
# Started by the session bus: the session's environment, then PROGRAM.
#   activate.sh LOG PROGRAM
source '$workdir/session.env'
exec "\$2" >>"$workdir/\$1.log" 2>&1
EOF
chmod +x "$workdir/activate.sh"
activatable() { # BUS-NAME LOG PROGRAM
  printf '[D-BUS Service]\nName=%s\nExec=%s %s %s\n' "$1" "$workdir/activate.sh" "$2" "$3" \
    >"$workdir/dbus-services/$1.service"
}
activatable org.freedesktop.portal.Desktop portal /usr/libexec/xdg-desktop-portal
activatable org.freedesktop.impl.portal.desktop.gnome portal-gnome /usr/libexec/xdg-desktop-portal-gnome
provider=/usr/libexec/gnome-control-center-global-shortcuts-provider # GNOME 48's keys
[[ -x $provider ]] && activatable org.gnome.Settings.GlobalShortcutsProvider shortcuts-provider "$provider"

# GNOME Shell's system bus.
write_bus_conf system "unix:path=$runtime/system-bus" >"$workdir/system-bus.conf"

run_session dbus-run-session --config-file="$workdir/session-bus.conf" -- "$self" --in-dbus "$@"
