#!/usr/bin/env bash
# Measures the desktop app on a private X display: time from process start to
# the main page's first load, resident memory of the app and its WebKit
# processes once idle, and their CPU use over 20 idle seconds.
# Usage: tools/measure-shell.sh (after a build)
set -euo pipefail
cd "$(dirname "$0")/.."
app=$PWD/build/corvane
scratch=$(mktemp -d /tmp/corvane-measure-XXXXXX)
exec 3> >(cat > "$scratch/display")
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
x_pid=$!
exec 3>&-
trap 'kill $x_pid 2>/dev/null; rm -rf "$scratch"' EXIT
for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$scratch/display")" XDG_DATA_HOME="$scratch/data" NO_AT_BRIDGE=1
openbox >/dev/null 2>&1 &
trap 'kill $! $x_pid 2>/dev/null; rm -rf "$scratch"' EXIT
sleep 0.5

dbus-run-session -- bash -c '
  "$1" 2>"$2/app.log" & app=$!
  for _ in $(seq 300); do grep -q "main page loaded" "$2/app.log" && break; sleep 0.1; done
  grep -o "main page loaded [0-9]* ms after start" "$2/app.log"
  sleep 10
  pids="$app $(pgrep -P $app | tr "\n" " ")"
  total_rss=0; total_pss=0
  for p in $pids; do
    rss=$(awk "/^Rss:/{print \$2}" /proc/$p/smaps_rollup); pss=$(awk "/^Pss:/{print \$2}" /proc/$p/smaps_rollup)
    printf "%-16s RSS %7d kB  PSS %7d kB\n" "$(cat /proc/$p/comm)" "$rss" "$pss"
    total_rss=$((total_rss + rss)); total_pss=$((total_pss + pss))
  done
  printf "%-16s RSS %7d kB  PSS %7d kB\n" total "$total_rss" "$total_pss"
  ticks() { local t=0; for p in $pids; do t=$((t + $(awk "{print \$14 + \$15}" /proc/$p/stat))); done; echo $t; }
  before=$(ticks); sleep 20; after=$(ticks)
  echo "CPU over 20 idle seconds: $(( (after - before) * 10 )) ms"
  kill -TERM $app; wait $app
' _ "$app" "$scratch"
