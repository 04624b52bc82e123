#!/usr/bin/env bash
# Makes the native Linux edition click TICKS times at (X, Y) every PERIOD ms
# on the current display (the benchmark's), driven through AT-SPI in a D-Bus
# session of its own. With PROBE, it asks for that probe while clicking
# (see native_drive.py) and stops.
#   native-drive.sh EXE PERIOD TICKS X Y [PROBE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$1 period=$2 ticks=$3 x=$4 y=$5 probe=(${6:+"$6"})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PELORIN_X_WORKDIR=$work
exec dbus-run-session -- "$root/scripts/x-session.sh" --in-dbus \
  /usr/bin/python3 "$root/benchmark/native_drive.py" "$exe" "$period" "$ticks" "$x" "$y" "$work/pelorin.log" "${probe[@]}"
