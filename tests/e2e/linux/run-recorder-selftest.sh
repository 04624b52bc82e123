#!/usr/bin/env bash
# Checks the click recorder alone on a private Xvfb display: clicks and keys
# from xdotool land in its log with the right kind, place and order.
#
#   run-recorder-selftest.sh RECORDER [unittest arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 1 ]] || { echo "usage: run-recorder-selftest.sh RECORDER [unittest arguments]" >&2; exit 2; }
export PELORIN_RECORDER_BIN
PELORIN_RECORDER_BIN=$(realpath "$1")
shift

workdir=${PELORIN_LINUX_E2E_DIR:-$(mktemp -d /tmp/pelorin-recorder-selftest.XXXXXX)}
mkdir -p "$workdir"
rm -f "$workdir"/*.log "$workdir"/*.err
exec "$here/../../../scripts/x-session.sh" "$workdir" -- /usr/bin/python3 -u "$here/test_recorder.py" -v "$@"
