#!/usr/bin/env bash
# Stand-in browser for tests: records each address it is asked to open,
# one per line in opened.log and byte for byte in opened.d/<n>, with its
# argument count in opened.d/<n>.argc. The address file appears last, and
# whole, so a reader that sees it finds both complete.
dir=${PELORIN_SESSION:-/tmp}
mkdir -p "$dir/opened.d"
printf '%s\n' "$1" >>"$dir/opened.log"
n=$(find "$dir/opened.d" -name "*.argc" | wc -l)
printf '%s\n' "$#" >"$dir/opened.d/$n.argc.tmp"
mv "$dir/opened.d/$n.argc.tmp" "$dir/opened.d/$n.argc"
printf '%s' "$1" >"$dir/opened.d/$n.tmp"
mv "$dir/opened.d/$n.tmp" "$dir/opened.d/$n"
