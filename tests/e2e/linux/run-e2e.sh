#!/usr/bin/env bash
# End-to-end tests of the Linux edition: the real pelorin on a private Xvfb
# display, driven from outside through AT-SPI and xdotool, clicking into
# the click recorder (another X client).
#
#   run-e2e.sh PELORIN RECORDER [unittest arguments, e.g. -k second]
#
# Logs (the recorder's, each pelorin's output, the display's) are kept in
# $PELORIN_LINUX_E2E_DIR, or in a fresh temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 2 ]] || { echo "usage: run-e2e.sh PELORIN RECORDER [unittest arguments]" >&2; exit 2; }
export PELORIN_BIN
PELORIN_BIN=$(realpath "$1")
recorder=$(realpath "$2")
shift 2
[[ -x $PELORIN_BIN ]] || { echo "no program at $PELORIN_BIN" >&2; exit 1; }

workdir=${PELORIN_LINUX_E2E_DIR:-$(mktemp -d /tmp/pelorin-linux-e2e.XXXXXX)}
mkdir -p "$workdir"
rm -f "$workdir"/*.log "$workdir"/*.err
echo "logs: $workdir"
exec "$here/../../../scripts/x-session.sh" --atspi --recorder "$recorder" "$workdir" -- \
  /usr/bin/python3 -u "$here/test_linux_e2e.py" -v "$@"
