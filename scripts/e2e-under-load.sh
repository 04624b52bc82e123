#!/usr/bin/env bash
# Runs the end-to-end suites with two busy loops at normal priority beside
# them, as on a busy CI machine, ROUNDS times in a row (3 by default); stops
# at the first failing round. Builds must exist (./test or cmake --build).
#   scripts/e2e-under-load.sh [--rounds N] [native|windows]...
set -uo pipefail
cd "$(dirname "$0")/.."

rounds=3
presets=()
while (($#)); do
  case $1 in
  --rounds) rounds=$2; shift 2 ;;
  native | windows) presets+=("$1"); shift ;;
  *) echo "usage: $0 [--rounds N] [native|windows]..." >&2; exit 2 ;;
  esac
done
((${#presets[@]})) || presets=(native windows)

busy=()
stop_busy() { ((${#busy[@]})) && kill "${busy[@]}" 2>/dev/null; wait 2>/dev/null; }
trap stop_busy EXIT
for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done

for ((round = 1; round <= rounds; round++)); do
  for preset in "${presets[@]}"; do
    start=$(date +%s)
    echo "==> round $round/$rounds: $preset end to end, two busy loops beside"
    # The Wine session's own start and stop are fixtures of the suites.
    if ! ctest --preset "$preset" -L e2e; then
      echo "round $round: $preset failed under load" >&2
      exit 1
    fi
    echo "round $round: $preset passed in $(($(date +%s) - start)) s"
  done
done
echo "all $rounds rounds passed under load"
