#!/usr/bin/env bash
# A private Wine session for tests: a virtual X display and a fresh Wine
# prefix under DIR.
#   session.sh start DIR   start Xvfb, make the prefix, write DIR/env
#   session.sh stop DIR    stop Wine and the display, keep the logs
set -euo pipefail

cmd=${1:?start|stop}
dir=${2:?session folder}
here=$(cd "$(dirname "$0")" && pwd)

stop() {
  if [[ -f $dir/env ]]; then
    # shellcheck disable=SC1091
    source "$dir/env"
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  fi
  if [[ -f $dir/xvfb.pid ]]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    rm -f "$dir/xvfb.pid"
  fi
}

case $cmd in
start)
  stop
  rm -rf "$dir/wineprefix" "$dir/env" "$dir/opened.log" "$dir/opened.d"
  mkdir -p "$dir"
  # Xvfb picks a free display number and writes it to fd 3.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  for _ in $(seq 100); do [[ -s $dir/display ]] && break; sleep 0.1; done
  [[ -s $dir/display ]] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
  display=":$(head -n1 "$dir/display")"
  cat >"$dir/env" <<ENV
export DISPLAY=$display
export WINEPREFIX=$dir/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export PELORIN_SESSION=$dir
ENV
  # shellcheck disable=SC1091
  source "$dir/env"
  "$here/prepare-prefix.sh" "$dir"
  echo "Wine session on $DISPLAY, prefix $WINEPREFIX"
  ;;
stop)
  stop
  ;;
*)
  echo "unknown command $cmd" >&2
  exit 2
  ;;
esac
