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
  w=$PELORIN_KWIN_WORKDIR
  pids=()
  stop_all() {
    local rc=$? p
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
      kill -TERM "${pids[i]}" 2>/dev/null || true
    done
    for p in "${pids[@]}"; do
      for _ in $(seq 60); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
      kill -KILL "$p" 2>/dev/null || true
    done
    exit "$rc"
  }
  trap stop_all EXIT
  trap 'exit 143' TERM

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

if [[ $(id -u) == 0 ]]; then
  if ! id "$test_user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$test_user" 2>/dev/null ||
      id "$test_user" >/dev/null # made meanwhile by another session
  fi
  chown -R "$test_user:" "$workdir"
  # A clean environment but for the test's own settings (PELORIN_*).
  keep=()
  while IFS= read -r -d '' var; do
    [[ $var == PELORIN_* ]] && keep+=("$var")
  done < <(env -0)
  exec setpriv --reuid "$test_user" --regid "$test_user" --init-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin ${TERM:+TERM=$TERM} "${keep[@]}" "$self" --outputs "$outputs" \
    "$workdir" -- "$@"
fi

# As the test user: a home, runtime and state of our own under WORKDIR.
export PELORIN_KWIN_WORKDIR=$workdir PELORIN_KWIN_OUTPUTS=$outputs
export HOME=$workdir/home
export XDG_RUNTIME_DIR=$workdir/runtime
export XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state XDG_DATA_HOME=$HOME/.local/share
export XDG_CACHE_HOME=$HOME/.cache
rm -rf "$HOME" "$XDG_RUNTIME_DIR"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$workdir/bin"
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
export GSETTINGS_BACKEND=memory GDK_BACKEND=wayland
export NO_AT_BRIDGE=0 GTK_A11Y=atspi
unset DISPLAY
export PYTHONDONTWRITEBYTECODE=1

# The packaged KWin carries a file capability that cannot be granted here,
# so its exec fails: a plain copy runs, under the same name (its Qt
# platform plugin is found by the program's name).
cp /usr/bin/kwin_wayland "$workdir/bin/kwin_wayland"

# A session bus that activates only what this session needs.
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
cleanup() {
  local rc=$? waited=0
  kill -TERM -- "-$session" 2>/dev/null || true
  while kill -0 -- "-$session" 2>/dev/null && ((waited < 100)); do
    sleep 0.05
    waited=$((waited + 1))
  done
  kill -KILL -- "-$session" 2>/dev/null || true
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
set +e
wait "$session"
rc=$?
set -e
exit "$rc"
