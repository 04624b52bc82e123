#!/usr/bin/env bash
# Writes a fontconfig file that finds only the fonts in the given folders,
# with the system's usual rules (aliases, hinting); a program started with
# FONTCONFIG_FILE=FILE sees no other font. Its cache goes beside FILE.
#
#   fontconfig-only.sh FILE FOLDER...
#
# The layout check runs the window with each font the package recommends
# this way, and ./run --screenshot with the first of them.
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: fontconfig-only.sh FILE FOLDER..." >&2; exit 2; }
file=$1
shift
for d in "$@"; do
  [[ -d $d ]] || { echo "fontconfig-only.sh: no font folder $d (scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$(dirname "$file")"
cache="$(cd "$(dirname "$file")" && pwd)/fontconfig-cache"
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "fonts.dtd">'
  echo '<fontconfig>'
  for d in "$@"; do echo "  <dir>$d</dir>"; done
  echo "  <cachedir>$cache</cachedir>"
  echo '  <include ignore_missing="yes">/etc/fonts/conf.d</include>'
  echo '</fontconfig>'
} >"$file"
