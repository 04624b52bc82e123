#!/usr/bin/env bash
# Runs a Windows program in the test session's Wine (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR).
set -euo pipefail
session=${PELORIN_WINE_SESSION:?run through ctest, which starts the Wine session}
# shellcheck disable=SC1091
source "$session/env"
exec wine "$@"
