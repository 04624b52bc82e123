#!/usr/bin/env bash
# The GNOME suite in a headless mutter session (scripts/mutter-session.sh).
#   run-gnome-e2e.sh WORKDIR
# Run once: GNOME's portal backend ending mid-run (xdg-desktop-portal-gnome
# 43 crashes now and then) is something the program must survive, and the
# suite checks that it does.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
workdir=${1:?usage: run-gnome-e2e.sh WORKDIR}

exec "$root/scripts/mutter-session.sh" "$workdir" -- /usr/bin/python3 -u "$here/test_gnome_e2e.py" -v
