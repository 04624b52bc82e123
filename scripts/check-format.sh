#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from the house style
# (.clang-format). With --fix, formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "Unformatted code: run scripts/check-format.sh --fix" >&2
  exit 1
fi
