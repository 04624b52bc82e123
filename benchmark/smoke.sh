#!/usr/bin/env bash
# Smoke run of the benchmark for ctest: ./bench --quick must finish and its
# results.md must hold a measured row for every quick case, summary.md one
# per program, and the plots must be there. Timings are not judged here;
# they are only reported.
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
# Every program of the main table clicked beside the busy loops and was
# stopped: a number of clicks/s and of a stop's latency on its row.
programs=("Pelorin.exe under Wine, window" xdotool "bare timerfd clicker")
if grep -qF "| Native Linux edition | measured |" "$results"; then
  programs+=("Linux edition, window" "\`pelorin click\`")
fi
for program in "${programs[@]}"; do
  # Cells: program, clicks/s, clicks/s under load, stopped by, the stop's latency.
  if ! grep -F "| $program | " "$dir/summary.md" |
    grep -qE '^\|[^|]*\| [0-9.]+ \| [0-9.]+ \| [^|]+ \| (-?[0-9.]+ \(|none after)'; then
    echo "no measured row for '$program' in $dir/summary.md" >&2
    failed=1
  fi
done
for plot in intervals.png gaps-1ms.png gaps-10ms.png gaps-100ms.png gaps-1ms-loaded.png; do
  [[ -f $dir/$plot ]] || { echo "no $dir/$plot" >&2; failed=1; }
done
((failed == 0)) && echo "benchmark smoke: every quick case measured"
exit "$failed"
