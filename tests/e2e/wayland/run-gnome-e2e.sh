#!/usr/bin/env bash
# The GNOME suite in a headless mutter session (scripts/mutter-session.sh).
#   run-gnome-e2e.sh WORKDIR
# xdg-desktop-portal-gnome 43 sometimes crashes as a screen cast is granted
# (a GLib-CRITICAL about a missing object path, then a segfault; about one
# session in seven here, never traced to what a client sends). The suite
# then ends with 75 and runs once more in a fresh session; any other
# failure, or the portal crashing again, fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
workdir=${1:?usage: run-gnome-e2e.sh WORKDIR}
crashed=75

for round in 1 2; do
  "$root/scripts/mutter-session.sh" "$workdir/round-$round" -- /usr/bin/python3 -u "$here/test_gnome_e2e.py" -v
  rc=$?
  [[ $rc == "$crashed" && $round == 1 ]] || exit "$rc"
  echo "run-gnome-e2e: GNOME's portal backend crashed (see $workdir/round-1/portal-gnome.log); once more" >&2
done
