#!/usr/bin/env bash
# The lab of today's desktops: a Debian 13 (trixie) root with its sway,
# GNOME (gnome-shell and mutter), KDE Plasma's KWin, their portals,
# PipeWire, AT-SPI and Wine, in which the same end-to-end suites run as on
# this machine's own desktops.
#
#   scripts/lab.sh root                  make the root if it is missing or
#                                        stale, and print its path
#   scripts/lab.sh run [--bind PATH]... -- COMMAND [ARGS...]
#                                        run COMMAND as root inside it, with
#                                        this clone (and each PATH) at the
#                                        same place as outside
#
# The root lives outside the clone, in the machine's cache
# (PELORIN_LAB_CACHE, /var/cache/pelorin-lab by default), named after a
# hash of the package list and of how it is made, so that the next run
# reuses it and a change of either makes a new one (older ones are
# removed). Making it takes a few minutes and about 2 GB; it needs root and
# Debian's package registry. Its mounts (/proc, /sys, /dev with /dev/pts
# and /dev/shm, the machine's /tmp and the bound folders) are made in a
# mount namespace of their own, so they end with COMMAND (and what it left
# running) and never leak into the machine.
# A lab that cannot be made or entered fails, saying why.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/.." && pwd)

SUITE=trixie
MIRROR=${PELORIN_LAB_MIRROR:-http://deb.debian.org/debian}
# What the suites need in the root, by group (the same groups as
# install-deps.sh). The programs under test come from the build: only
# their run-time libraries are here.
PACKAGES=(
  # the desktops and their portals
  sway grim wtype swaybg
  mutter gnome-shell gnome-control-center
  kwin-wayland kwin-common qt6-wayland xdg-desktop-portal-kde
  xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-gtk
  pipewire wireplumber dbus dbus-daemon dbus-user-session dbus-x11 weston
  # what Pelorin and its recorders link
  libgtk-3-0t64 libgtk-layer-shell0 libpipewire-0.3-0t64 libwayland-client0 libxtst6
  # the suites: AT-SPI from Python, and the programs they call
  at-spi2-core python3 python3-gi python3-pyatspi gir1.2-atspi-2.0 gir1.2-gtk-3.0
  procps psmisc util-linux xdg-utils fonts-dejavu-core fonts-wqy-microhei
  # Pelorin.exe under Wine 10 on a private X display
  wine wine64 xvfb xdotool x11-utils cmake
)

cache=${PELORIN_LAB_CACHE:-/var/cache/pelorin-lab}
recipe_hash() {
  { printf '%s\n' "$SUITE" "${PACKAGES[@]}"; sed -n '/^make_root()/,/^}/p' "$0"; } | sha256sum | cut -c1-12
}
root_dir() { echo "$cache/$SUITE-$(recipe_hash)"; }

die() { echo "lab: $*" >&2; exit 1; }

make_root() { # DIR
  local dir=$1 tmp=$1.part
  command -v debootstrap >/dev/null || die "debootstrap is missing (scripts/install-deps.sh test installs it)"
  rm -rf "$tmp"
  mkdir -p "$tmp"
  echo "lab: debootstrap $SUITE into $tmp" >&2
  debootstrap --variant=minbase "$SUITE" "$tmp" "$MIRROR" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; die "debootstrap failed (log: $cache/debootstrap.log)"; }
  # No service may start in the root while packages are installed.
  printf '#!/bin/sh\nexit 101\n' >"$tmp/usr/sbin/policy-rc.d"
  chmod +x "$tmp/usr/sbin/policy-rc.d"
  echo "lab: installing ${#PACKAGES[@]} packages" >&2
  in_root "$tmp" /bin/sh -c "apt-get update && DEBIAN_FRONTEND=noninteractive \
      apt-get install -y --no-install-recommends $(printf '%s ' "${PACKAGES[@]}") && apt-get clean" \
    >"$cache/install.log" 2>&1 ||
    { tail -n 30 "$cache/install.log" >&2; die "installing the packages failed (log: $cache/install.log)"; }
  # KWin carries a file capability this sandbox cannot grant: exec would
  # fail with "Operation not permitted". The tests need none.
  setcap -r "$tmp/usr/bin/kwin_wayland" 2>/dev/null || true
  chmod 1777 "$tmp/tmp"
  mv "$tmp" "$dir"
}

# COMMAND inside the root DIR, in a mount namespace of its own, with the
# kernel's file systems and the given folders mounted.
in_root() { # DIR COMMAND...
  local dir=$1
  shift
  unshare --mount --propagation private -- "$0" --mounted "$dir" "${binds[@]}" -- "$@"
}

binds=()
if [[ ${1:-} == --mounted ]]; then
  dir=$2
  shift 2
  while [[ $1 != -- ]]; do binds+=("$1"); shift; done
  shift
  mount -t proc proc "$dir/proc"
  mount --rbind /sys "$dir/sys"
  mount --rbind /dev "$dir/dev"
  mkdir -p "$dir/dev/shm"
  mountpoint -q "$dir/dev/shm" || mount -t tmpfs -o mode=1777 shm "$dir/dev/shm"
  # The machine's /tmp: sockets (X displays, Wine's server, the Wayland
  # sessions' runtime folders) made by one command are found by the next.
  mount --bind /tmp "$dir/tmp"
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  for b in "${binds[@]}"; do
    mkdir -p "$dir$b"
    mount --bind "$b" "$dir$b"
  done
  # In the caller's folder when the root has it (the clone's are bound).
  cwd=/
  [[ -d $dir${PELORIN_LAB_CWD:-/} ]] && cwd=${PELORIN_LAB_CWD:-/}
  exec chroot "$dir" /usr/bin/env -i -C "$cwd" PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    HOME=/root LANG=C.UTF-8 ${TERM:+TERM=$TERM} "$@"
fi

if [[ $(id -u) != 0 ]]; then
  # debootstrap, chroot and the mounts need root: through sudo, as
  # install-deps.sh does, keeping the suites' own variables.
  command -v sudo >/dev/null || die "the lab needs root (debootstrap, chroot, mounts), and sudo is missing"
  keep=$(compgen -e | grep -E '^PELORIN_|SAN_OPTIONS$' | paste -sd, -)
  exec sudo ${keep:+--preserve-env="$keep"} "$0" "$@"
fi

case ${1:-} in
root)
  dir=$(root_dir)
  if [[ ! -x $dir/usr/bin/sway ]]; then
    mkdir -p "$cache"
    # One maker at a time; whoever waits reuses what the first made.
    exec 8>"$cache/.lock"
    flock 8
    if [[ ! -x $dir/usr/bin/sway ]]; then
      make_root "$dir"
      # Older roots go once the new one is whole (a suite may still run in
      # one meanwhile).
      for old in "$cache/$SUITE"-*; do [[ -d $old && $old != "$dir" ]] && rm -rf "$old"; done
    fi
  fi
  echo "$dir"
  ;;
run)
  shift
  binds=("$project")
  while [[ ${1:-} == --bind ]]; do binds+=("$(realpath "$2")"); shift 2; done
  [[ ${1:-} == -- ]] && shift
  (($#)) || die "usage: scripts/lab.sh run [--bind PATH]... -- COMMAND [ARGS...]"
  dir=$("$0" root)
  # Variables the suites take from their caller (PELORIN_*, sanitizer
  # settings) go in with them.
  kept=()
  for name in $(compgen -e); do
    [[ $name == PELORIN_* || $name == *SAN_OPTIONS ]] && kept+=("$name=${!name}")
  done
  PELORIN_LAB_CWD=$PWD in_root "$dir" /usr/bin/env "${kept[@]}" PELORIN_LAB=debian13 "$@"
  ;;
*)
  echo "usage: scripts/lab.sh root | run [--bind PATH]... -- COMMAND [ARGS...]" >&2
  exit 2
  ;;
esac
