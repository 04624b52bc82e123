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
# PELORIN_PORTAL_GNOME_PID is the pid of GNOME's portal backend. Logs go
# to WORKDIR. COMMAND's exit status is this script's.
#
# Run as root (as CI does), the session runs as an unprivileged test user,
# made here if it does not exist yet: mutter and the portals refuse or
# misbehave as root. WORKDIR is handed to that user; COMMAND must be
# readable by it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")
test_user=${PELORIN_TEST_USER:-pelorin-wl}

wait_for() { # tries, then a command that succeeds once ready
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

if [[ ${1:-} == --in-dbus ]]; then
  # Inside dbus-run-session, as the test user: the services, then COMMAND.
  shift
  w=$PELORIN_MUTTER_WORKDIR
  pids=()
  stop_all() {
    local rc=$? p
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
      p=${pids[i]}
      kill -TERM "$p" 2>/dev/null || true
    done
    for p in "${pids[@]}"; do
      for _ in $(seq 60); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
      kill -KILL "$p" 2>/dev/null || true
    done
    exit "$rc"
  }
  trap stop_all EXIT
  trap 'exit 143' TERM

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
  monitors=()
  for _ in $(seq "$PELORIN_MUTTER_MONITORS"); do monitors+=(--virtual-monitor 1024x768); done
  mutter --headless --wayland --no-x11 "${monitors[@]}" --wayland-display "$WAYLAND_DISPLAY" \
    >"$w/mutter.log" 2>&1 &
  pids+=($!)
  wait_for 400 has_name org.gnome.Mutter.ScreenCast ||
    { echo "mutter-session: mutter did not start" >&2; cat "$w/mutter.log" >&2; exit 1; }
  wait_for 200 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ||
    { echo "mutter-session: no Wayland socket" >&2; exit 1; }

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

if [[ $(id -u) == 0 ]]; then
  if ! id "$test_user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$test_user" 2>/dev/null ||
      id "$test_user" >/dev/null # made meanwhile by another session
  fi
  chown -R "$test_user:" "$workdir"
  # A clean environment but for the test's own settings (PELORIN_*) and
  # the sanitizers' and GLib's debugging options the test runs with.
  keep=()
  while IFS= read -r -d '' var; do
    case $var in
    PELORIN_* | ASAN_OPTIONS=* | LSAN_OPTIONS=* | UBSAN_OPTIONS=* | TSAN_OPTIONS=* | G_SLICE=* | G_DEBUG=*)
      keep+=("$var") ;;
    esac
  done < <(env -0)
  exec setpriv --reuid "$test_user" --regid "$test_user" --init-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin ${TERM:+TERM=$TERM} "${keep[@]}" "$self" --monitors "$monitors" \
    "$workdir" -- "$@"
fi

# As the test user: a home, runtime and state of our own under WORKDIR.
export PELORIN_MUTTER_WORKDIR=$workdir PELORIN_MUTTER_MONITORS=$monitors
export HOME=$workdir/home
session=""
XDG_RUNTIME_DIR=""
cleanup() {
  local rc=$? waited=0
  if [[ -n $session ]]; then
    kill -TERM -- "-$session" 2>/dev/null || true
    while kill -0 -- "-$session" 2>/dev/null && ((waited < 100)); do
      sleep 0.05
      waited=$((waited + 1))
    done
    kill -KILL -- "-$session" 2>/dev/null || true
  fi
  [[ -n $XDG_RUNTIME_DIR ]] && rm -rf "$XDG_RUNTIME_DIR"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# Sockets live in the runtime folder: a short path under /tmp, since a
# socket's path may not be longer than 107 bytes and WORKDIR may be deep.
XDG_RUNTIME_DIR=$(mktemp -d /tmp/pelorin-mutter.XXXXXX)
export XDG_RUNTIME_DIR
export XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state XDG_DATA_HOME=$HOME/.local/share
export XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
export GSETTINGS_BACKEND=memory GDK_BACKEND=wayland
export NO_AT_BRIDGE=0 GTK_A11Y=atspi
unset DISPLAY
export PYTHONDONTWRITEBYTECODE=1

# A session bus that activates only what this session needs: with the
# standard service folders the portal probes (and waits for) the GTK and
# KDE portal backends, which cannot start here.
services=$workdir/dbus-services
mkdir -p "$services"
for s in org.a11y.Bus org.freedesktop.impl.portal.PermissionStore; do
  ln -sf "/usr/share/dbus-1/services/$s.service" "$services/"
done
cat >"$workdir/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

# Everything runs in a session of its own so that whatever is left behind
# ends as one group.
setsid dbus-run-session --config-file="$workdir/session-bus.conf" -- "$self" --in-dbus "$@" &
session=$!
set +e
wait "$session"
rc=$?
set -e
exit "$rc"
