#!/usr/bin/env bash
# A private Wine session: a virtual X display and a fresh Wine prefix
# under DIR, for the tests, ./run --windows, ./bench and ./soak.
#   session.sh start [--keep-prefix] [--this-display] DIR
#                          start the display, make the prefix, write DIR/env
#                          (to be sourced before running wine)
#   session.sh stop DIR    stop Wine and the display, keep the logs
# --keep-prefix   use DIR's prefix again if one is there
# --this-display  run on $DISPLAY rather than on a display of its own
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/xvfb.sh
source "$here/../xvfb.sh"

usage() {
  echo "usage: session.sh start [--keep-prefix] [--this-display] DIR | session.sh stop DIR" >&2
  exit 2
}
cmd=${1:-}
shift || usage
keep_prefix=0
this_display=0
dir=""
while (($#)); do
  case $1 in
  --keep-prefix) keep_prefix=1 ;;
  --this-display) this_display=1 ;;
  -*) usage ;;
  *) dir=$1 ;;
  esac
  shift
done
[[ -n $dir ]] || usage
mkdir -p "$dir"
dir=$(realpath "$dir")

stop() {
  if [[ -f $dir/env ]]; then
    # shellcheck disable=SC1091
    (source "$dir/env" && wineserver -k 2>/dev/null) || true
  fi
  xvfb_stop "$dir"
}

case $cmd in
start)
  # What an earlier session here left; on $DISPLAY, Wine is left alone
  # (a Pelorin.exe started before may still run there).
  if ((this_display)); then xvfb_stop "$dir"; else stop; fi
  rm -rf "$dir/env" "$dir/opened.log" "$dir/opened.d"
  ((keep_prefix)) || rm -rf "$dir/wineprefix"
  if ((this_display)); then
    [[ -n ${DISPLAY:-} ]] || { echo "session.sh: --this-display, but DISPLAY is not set" >&2; exit 1; }
  else
    xvfb_start "$dir"
  fi
  cat >"$dir/env" <<ENV
export DISPLAY=$DISPLAY
export WINEPREFIX=$dir/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export PELORIN_SESSION=$dir
ENV
  # shellcheck disable=SC1091
  source "$dir/env"
  # A prefix is kept only once it was made whole.
  if [[ ! -f $WINEPREFIX/.pelorin-prepared ]]; then
    rm -rf "$WINEPREFIX"
    "$here/prepare-prefix.sh" "$dir"
    touch "$WINEPREFIX/.pelorin-prepared"
  fi
  echo "Wine session on $DISPLAY, prefix $WINEPREFIX"
  ;;
stop)
  stop
  ;;
*)
  usage
  ;;
esac
