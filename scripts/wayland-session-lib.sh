# What the headless Wayland session scripts (sway-session.sh,
# mutter-session.sh, kwin-session.sh) share. Sourced, never run: each
# script keeps its own services and options.
#
# A script runs in three stages: as the caller (root in CI: the test user
# is made and takes over), as the test user (a runtime folder and a session
# bus of its own, in a process group that ends as one), and inside
# dbus-run-session (`$self --in-dbus ...`: the services, then the command).
# shellcheck shell=bash

# Mutter, KWin and the portals refuse or misbehave as root.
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

has_name() { # a name owned on the session bus
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# Inside dbus-run-session: every service started adds its pid to `pids`;
# they end, last first, when the script does, with the script's status.
pids=()
stop_all() {
  local rc=$? p i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do
    for _ in $(seq 60); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$p" 2>/dev/null || true
  done
  exit "$rc"
}
stop_all_on_exit() {
  trap stop_all EXIT
  trap 'exit 143' TERM
}

# As root: the test user (made when missing; sessions may start side by
# side, and whoever comes first makes it) owns the given paths, and
# `as_test_user` is the prefix that runs a command as it. Not root: empty.
as_test_user=()
take_test_user() { # PATH...
  [[ $(id -u) == 0 ]] || return 0
  for _ in $(seq 50); do
    id "$test_user" >/dev/null 2>&1 && break
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      "$test_user" 2>/dev/null && break
    sleep 0.1
  done
  id "$test_user" >/dev/null 2>&1 || { echo "$(basename "$0"): could not make the user $test_user" >&2; exit 1; }
  chown -R "$test_user:" "$@"
  as_test_user=(setpriv --reuid "$(id -u "$test_user")" --regid "$(id -g "$test_user")" --init-groups)
}

# The caller's variables a clean environment keeps, as NAME=VALUE in
# `kept_env`: the test's own settings (PELORIN_*) and the sanitizers' and
# GLib's debugging options the test runs with.
kept_env=()
keep_env() {
  local name
  kept_env=()
  for name in $(compgen -e); do
    [[ $name == PELORIN_* || $name == *SAN_OPTIONS || $name == G_SLICE || $name == G_DEBUG ]] &&
      kept_env+=("$name=${!name}")
  done
  return 0
}

# As root: this script again, as the test user, in a clean environment, with
# ARGS; not root: nothing.
rerun_as_test_user() { # WORKDIR ARGS...
  local workdir=$1
  shift
  [[ $(id -u) == 0 ]] || return 0
  take_test_user "$workdir"
  keep_env
  # shellcheck disable=SC2154 # self: this script, set before sourcing
  exec "${as_test_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin ${TERM:+TERM=$TERM} "${kept_env[@]}" \
    "$self" "$@"
}

# The runtime folder (`runtime`) and the process group of the session
# (`session`), both gone when the script ends; its status is the script's.
runtime=""
session=""
end_session() {
  local rc=$? waited=0
  if [[ -n $session ]]; then
    kill -TERM -- "-$session" 2>/dev/null || true
    while kill -0 -- "-$session" 2>/dev/null && ((waited < 100)); do
      sleep 0.05
      waited=$((waited + 1))
    done
    kill -KILL -- "-$session" 2>/dev/null || true
  fi
  [[ -n $runtime ]] && rm -rf "$runtime"
  exit "$rc"
}
make_runtime() { # NAME
  trap end_session EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  # Sockets live here: a short path under /tmp, since a socket's path may
  # not be longer than 107 bytes and WORKDIR may be deep.
  runtime=$(mktemp -d "/tmp/pelorin-$1.XXXXXX")
  chmod 700 "$runtime"
}

# The home, state and toolkit settings of a desktop session as the test
# user, under WORKDIR, for XDG_CURRENT_DESKTOP=DESKTOP.
export_session_env() { # WORKDIR DESKTOP
  export HOME=$1/home
  export XDG_RUNTIME_DIR=$runtime
  export XDG_CONFIG_HOME=$HOME/.config XDG_STATE_HOME=$HOME/.local/state XDG_DATA_HOME=$HOME/.local/share
  export XDG_CACHE_HOME=$HOME/.cache
  export XDG_CURRENT_DESKTOP=$2 XDG_SESSION_TYPE=wayland
  export GSETTINGS_BACKEND=memory GDK_BACKEND=wayland
  export NO_AT_BRIDGE=0 GTK_A11Y=atspi
  unset DISPLAY
  export PYTHONDONTWRITEBYTECODE=1
}

# A session bus config in WORKDIR that activates only what this session
# needs: with the standard service folders the portal probes (and waits
# for) the GTK and KDE portal backends, which cannot start here.
write_session_bus_conf() { # WORKDIR
  local services=$1/dbus-services s
  mkdir -p "$services"
  for s in org.a11y.Bus org.freedesktop.impl.portal.PermissionStore; do
    ln -sf "/usr/share/dbus-1/services/$s.service" "$services/"
  done
  write_bus_conf session "unix:dir=$runtime" "<servicedir>$services</servicedir>" >"$1/session-bus.conf"
}

# A private bus's configuration, on standard output: any name, any message,
# for this session only.
write_bus_conf() { # TYPE LISTEN-ADDRESS [EXTRA-XML]
  cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>$2</listen>
  <auth>EXTERNAL</auth>
  ${3:-}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

# Runs COMMAND... in a process group of its own, so that whatever is left
# behind ends as one group, and ends the script with its status.
run_session() { # COMMAND...
  setsid "$@" &
  session=$!
  set +e
  wait "$session"
  local rc=$?
  set -e
  exit "$rc"
}
