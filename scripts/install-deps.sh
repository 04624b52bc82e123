#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Pelorin.
# Only missing packages are installed; needs root (or sudo).
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ googletest libgtest-dev pkg-config clang clang-format libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  # The Windows release: the per-user installer (cpack -G NSIS).
  nsis
  xvfb xdotool x11-utils imagemagick fonts-wqy-microhei fonts-arphic-uming
  librsvg2-bin libjpeg-turbo-progs
  gcc libx11-dev python3-matplotlib
  libgtk-3-dev libxtst-dev libglib2.0-dev-bin xdg-utils dpkg-dev file
  at-spi2-core dbus-x11 python3-pyatspi gir1.2-atspi-2.0
  weston
  # Wayland: the client libraries and protocol descriptions, and the headless
  # compositors (wlroots, GNOME, KDE) with their portals for the tests.
  libwayland-dev wayland-protocols libgtk-layer-shell-dev libpipewire-0.3-dev xdg-desktop-portal-dev
  plasma-wayland-protocols
  sway
  # The README's picture of the window on sway; typing as a keyboard does
  # (the virtual keyboard) in the sway tests.
  grim wtype
  mutter xdg-desktop-portal xdg-desktop-portal-gnome pipewire wireplumber
  kwin-wayland xdg-desktop-portal-kde qtwayland5
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
