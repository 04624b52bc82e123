#!/usr/bin/env bash
# Smoke run of the benchmark for ctest: ./bench --quick must finish and its
# results.md must hold a measured row for every quick case. Timings are not
# judged here; they are only reported.
#   benchmark/smoke.sh [DIR]    results to DIR (default build/bench-smoke)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/bench-smoke}

"$root/bench" --quick --out "$dir"

results=$dir/results.md
failed=0
for row in "Pelorin.exe single 1 ms" "Pelorin.exe single 10 ms" "Pelorin.exe single 100 ms" \
  "xdotool single 1 ms" "xdotool single 10 ms" "xdotool single 100 ms"; do
  # The row's second cell is the number of ticks recorded.
  if ! grep -qE "^\| $row \| [0-9]+ \|" "$results"; then
    echo "no measured row for '$row' in $results" >&2
    failed=1
  fi
done
[[ -f $dir/intervals.png ]] || { echo "no $dir/intervals.png" >&2; failed=1; }
((failed == 0)) && echo "benchmark smoke: every quick case measured"
exit "$failed"
