#!/usr/bin/env bash
# The GNOME suite in a headless GNOME session (scripts/mutter-session.sh):
# GNOME Shell where it is installed, and always in the lab (a lab without
# it fails, saying so); bare mutter elsewhere (Debian 12, whose GNOME 43
# the project runs without the shell).
#   run-gnome-e2e.sh WORKDIR
# Run once: GNOME's portal backend ending mid-run (xdg-desktop-portal-gnome
# 43 crashes now and then) is something the program must survive, and the
# suite checks that it does.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
workdir=${1:?usage: run-gnome-e2e.sh WORKDIR}

desktop=()
if [[ -n ${PELORIN_LAB:-} ]] || command -v gnome-shell >/dev/null; then
  desktop=(--shell)
fi
exec "$root/scripts/mutter-session.sh" "${desktop[@]}" "$workdir" -- /usr/bin/python3 -u "$here/test_gnome_e2e.py" -v
