#!/usr/bin/env bash
# Makes the Debian package of a built tree and checks it as Debian's own
# tools do: lintian (errors and warnings fail; the overrides it ships are
# reasoned), the AppStream metainfo, the desktop entry, the manual page, the
# bash completion, stripped programs, and that the running window (started
# as the desktop entry starts it, through the command) carries
# the names the desktop entry is found by and the icon.
#
#   check-deb.sh BUILD_DIR WORKDIR
set -uo pipefail
build=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
app_id=org.karvesta.Pelorin

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
if ! (cd "$build" && cpack -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack made no package" >&2
  exit 1
fi
debs=("$work"/cpack/pelorin_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || { echo "FAIL: not one package: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "package: $deb"

echo "== lintian"
lintian --fail-on error,warning --info "$deb" || fail "lintian reports errors or warnings"

root=$work/root
dpkg-deb -x "$deb" "$root"
field() { dpkg-deb -f "$deb" "$1"; }

echo "== files"
for f in usr/bin/pelorin usr/libexec/pelorin/pelorin-gtk usr/libexec/pelorin/pelorin-command \
  usr/share/applications/$app_id.desktop \
  usr/share/metainfo/$app_id.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  usr/share/man/man1/pelorin.1.gz \
  usr/share/bash-completion/completions/pelorin \
  usr/share/doc/pelorin/copyright \
  usr/share/doc/pelorin/changelog.Debian.gz \
  usr/share/lintian/overrides/pelorin; do
  [[ -f $root/$f ]] || fail "$f is not in the package"
done
for size in 16 24 32 48 64 128 256 512; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [[ $(file -b "$png" 2>&1) == "PNG image data, $size x $size,"* ]] || fail "no ${size}px icon: $(file -b "$png")"
done
# The command, and the programs it becomes: the window's and the commands'.
for program in usr/bin/pelorin usr/libexec/pelorin/pelorin-gtk usr/libexec/pelorin/pelorin-command; do
  [[ $(file -b "$root/$program") == *", stripped"* ]] || fail "$program is not stripped"
done
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$root/usr/share/doc/pelorin/copyright" || fail "the copyright file is not machine-readable"

echo "== control"
[[ $(field Homepage) == http*://* ]] || fail "no Homepage"
[[ $(field Section) == x11 ]] || fail "Section is '$(field Section)'"
recommends=$(field Recommends)
for r in "fonts-wqy-microhei | fonts-noto-cjk" xdg-desktop-portal; do
  [[ ", $recommends," == *", $r,"* ]] || fail "Recommends lacks '$r': $recommends"
done
# The description: the summary, then at least one line of its own.
(($(field Description | wc -l) > 2)) || fail "no extended description"
zcat "$root/usr/share/doc/pelorin/changelog.Debian.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[[ $changelog_version == "$(field Version)" ]] ||
  fail "the changelog's version $changelog_version is not the package's $(field Version)"

echo "== metainfo, desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "metainfo is not valid"
desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
entry() { sed -n "/^\[$1\]/,/^\[/p" "$desktop" | sed -n "s/^$2=//p" | head -n1; }
[[ $(entry "Desktop Entry" Icon) == "$app_id" ]] || fail "the entry's icon is not $app_id"
# The actions run options the program knows: with no copy running (no
# session bus) they fail, but not as a usage error.
for action in Fix Stop; do
  exec_line=$(entry "Desktop Action $action" Exec)
  read -r program option <<<"$exec_line"
  [[ $program == pelorin && -n $option ]] || fail "action $action runs '$exec_line'"
  env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work" \
    "$root/usr/bin/pelorin" "$option" >/dev/null 2>&1
  status=$?
  ((status != 2)) || fail "action $action: '$option' is a usage error"
done

echo "== manual page, completion"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/pelorin.1.gz" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "the manual page has warnings: $warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/pelorin.1.gz" 2>/dev/null | grep -q -- "--fix" ||
  fail "the manual page does not render"
completed=$(bash -c 'source "$1"; COMP_WORDS=(pelorin --f); COMP_CWORD=1; _pelorin; echo "${COMPREPLY[*]}"' _ \
  "$root/usr/share/bash-completion/completions/pelorin")
[[ $completed == --fix ]] || fail "completion of --f gives '$completed'"

echo "== the window's names and icon"
# X11 desktops find the entry by the window's class (StartupWMClass), Wayland
# ones by the app id, which GTK takes from the same name as the X11 instance
# name: both must name this entry. The window's icon is the theme's
# 128-pixel picture.
shown=$("$source_dir/scripts/x-session.sh" "$work/x" -- bash -c '
  "$1" & pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -n1)
  if [[ -n $window ]]; then
    xprop -id "$window" WM_CLASS
    xprop -id "$window" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)" | head -n1
  fi
  kill "$pid"' _ "$root/usr/bin/pelorin" 2>"$work/x.log")
echo "$shown"
expected="WM_CLASS(STRING) = \"$app_id\", \"$(entry "Desktop Entry" StartupWMClass)\""
[[ $(sed -n 1p <<<"$shown") == "$expected" ]] || fail "the window's class is not '$expected'"
[[ $(sed -n 2p <<<"$shown") == "Icon (128 x 128)" ]] || fail "the window's icon is not the 128-pixel picture"

if ((failures)); then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "the package passed every check"
