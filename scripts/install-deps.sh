#!/usr/bin/env bash
# Installs the Debian packages Pelorin needs, by need: only what is missing,
# each group named with why it is there, apt's own output shown.
#
#   scripts/install-deps.sh [run]     build and run the Linux edition (./run)
#   scripts/install-deps.sh windows   the same, plus the Windows edition under
#                                     Wine (./run --windows)
#   scripts/install-deps.sh test      everything every test needs (./test)
#   scripts/install-deps.sh --print run|windows|test
#                                     print the packages of that need, one a
#                                     line, and install nothing
#
# Needs root (or sudo) only when something is missing.
set -euo pipefail

# One group a line: "<need> <group>|<why>|<packages>". A need takes the
# groups of the needs before it: run < windows < test.
GROUPS_TABLE=(
  "run build|the compiler and CMake|cmake ninja-build g++ gcc pkg-config"
  "run gtk|GTK 3, X11 and Wayland client libraries the program links|libgtk-3-dev libxtst-dev libglib2.0-dev-bin libwayland-dev wayland-protocols libgtk-layer-shell-dev libpipewire-0.3-dev"
  "run icons|the icons made from the SVG at build time|librsvg2-bin"
  "run font|the first font the package recommends for the window's Chinese texts, and DejaVu for its Latin ones|fonts-wqy-microhei fonts-dejavu-core"
  "run display|a private display when there is none, and the screenshot of ./run --screenshot|xvfb xdotool x11-utils imagemagick"
  "windows mingw|the Windows edition cross-built with mingw-w64|g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64"
  "windows wine|the Windows edition run under Wine|wine wine64"
  "test release|the Windows release's per-user installer (cpack -G NSIS)|nsis"
  "test unit|the unit tests, the sanitizers, the fuzzers and the format check|googletest libgtest-dev clang clang-format libclang-rt-14-dev libx11-dev"
  "test atspi|the end-to-end tests, which read and drive the window through AT-SPI|at-spi2-core dbus-x11 python3-pyatspi gir1.2-atspi-2.0 fonts-arphic-uming"
  "test wayland|headless Wayland desktops for the tests: weston, sway (with grim, wtype), GNOME's mutter and KDE's KWin with their portals|weston sway grim wtype mutter xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-dev pipewire wireplumber kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-wayland-protocols"
  "test fonts|the layout check, run with each font the package recommends and with DejaVu alone|fonts-wqy-microhei fonts-noto-cjk fonts-dejavu-core"
  "test lab|the lab of today's desktops, a Debian 13 root made by scripts/lab.sh|debootstrap"
  "test resources|the banner's JPEG and the benchmark's plots|libjpeg-turbo-progs python3-matplotlib"
  "test package|the Debian package and its checks (lintian, AppStream, desktop entry)|dpkg-dev file lintian appstream desktop-file-utils man-db"
)

usage() {
  echo "usage: scripts/install-deps.sh [--print] [run|windows|test]" >&2
  exit 2
}

print=""
need=run
while (($#)); do
  case $1 in
  --print) print=1 ;;
  run | windows | test) need=$1 ;;
  *) usage ;;
  esac
  shift
done

# The needs whose groups this need takes.
case $need in
run) takes=" run " ;;
windows) takes=" run windows " ;;
test) takes=" run windows test " ;;
esac

if [[ -n $print ]]; then
  for row in "${GROUPS_TABLE[@]}"; do
    IFS='|' read -r head _ packages <<<"$row"
    [[ $takes == *" ${head%% *} "* ]] || continue
    for p in $packages; do echo "$p"; done
  done
  exit 0
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for row in "${GROUPS_TABLE[@]}"; do
  IFS='|' read -r head why packages <<<"$row"
  [[ $takes == *" ${head%% *} "* ]] || continue
  group_missing=()
  for p in $packages; do
    installed "$p" || group_missing+=("$p")
  done
  if ((${#group_missing[@]})); then
    echo "install-deps: ${head#* } – $why: ${group_missing[*]}"
    missing+=("${group_missing[@]}")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi

echo "install-deps: installing ${#missing[@]} packages with apt-get"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
