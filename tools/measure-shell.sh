#!/usr/bin/env bash
# Measures the desktop app beside a bare WebKitGTK window (built by the
# project: build/tools/corvane-webkit-reference) on a private X display:
# time from process start to the main page's first load, memory once idle,
# and CPU over IDLE seconds (default 60) of both whole process trees (web
# processes and any helper programs included), side by side in one run.
# Usage: tools/measure-shell.sh [IDLE_SECONDS] (after a build)
set -euo pipefail
cd "$(dirname "$0")/.."
idle=${1:-60}
app=$PWD/build/corvane
reference=$PWD/build/tools/corvane-webkit-reference
for program in "$app" "$reference"; do [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }; done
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
  source tools/lib/process-tree.sh
  app=$1 reference=$2 scratch=$3 idle=$4
  "$app" 2>"$scratch/app.log" & app_pid=$!
  "$reference" 2>"$scratch/reference.log" & reference_pid=$!
  for _ in $(seq 900); do
    grep -q "main page loaded" "$scratch/app.log" && grep -q "reference page loaded" "$scratch/reference.log" && break
    sleep 0.1
  done
  grep -o "main page loaded [0-9]* ms after start" "$scratch/app.log" || { echo "the app did not load its page:" >&2; tail -20 "$scratch/app.log" >&2; exit 1; }
  sleep 10
  echo "memory of the app once idle:"; tree_memory $app_pid
  echo "memory of the bare WebKitGTK window:"; tree_memory $reference_pid
  tree_ticks_by_process $app_pid >"$scratch/app.before"; tree_ticks_by_process $reference_pid >"$scratch/reference.before"
  app_before=$(tree_ticks $app_pid); reference_before=$(tree_ticks $reference_pid)
  app_children_before=$(tree_child_ticks $app_pid); reference_children_before=$(tree_child_ticks $reference_pid)
  tree_run_ns_by_thread $app_pid >"$scratch/app.run.before"; tree_run_ns_by_thread $reference_pid >"$scratch/reference.run.before"
  sleep "$idle"
  tree_run_ns_by_thread $app_pid >"$scratch/app.run.after"; tree_run_ns_by_thread $reference_pid >"$scratch/reference.run.after"
  app_children=$(( $(tree_child_ticks $app_pid) - app_children_before ))
  reference_children=$(( $(tree_child_ticks $reference_pid) - reference_children_before ))
  app_after=$(tree_ticks $app_pid); reference_after=$(tree_ticks $reference_pid)
  tree_ticks_by_process $app_pid >"$scratch/app.after"; tree_ticks_by_process $reference_pid >"$scratch/reference.after"
  echo "CPU of each process of the app:"; ticks_between "$scratch/app.before" "$scratch/app.after"
  echo "CPU of each process of the bare window:"; ticks_between "$scratch/reference.before" "$scratch/reference.after"
  run_by_process() {  # side
    BY_PROCESS=1 run_ns_between "$scratch/$1.run.before" "$scratch/$1.run.after" | while read -r p ms; do
      LC_ALL=C printf "  %-7s %-18s %8.1f ms\n" "$p" "$(cat /proc/$p/comm 2>/dev/null)" "$ms"
    done
  }
  echo "time the scheduler ran each process of the app:"; run_by_process app
  echo "time the scheduler ran each process of the bare window:"; run_by_process reference
  hz=$(getconf CLK_TCK)
  # Helper programs that ran and ended in the window count by their ticks.
  app_run=$(( $(run_ns_between "$scratch/app.run.before" "$scratch/app.run.after") + app_children * 1000000000 / hz ))
  reference_run=$(( $(run_ns_between "$scratch/reference.run.before" "$scratch/reference.run.after") + reference_children * 1000000000 / hz ))
  echo "helper programs that ended: app $((app_children * 1000 / hz)) ms, bare window $((reference_children * 1000 / hz)) ms"
  awk -v a=$((app_after - app_before)) -v r=$((reference_after - reference_before)) -v hz="$hz" -v s="$idle" \
      -v ar="$app_run" -v rr="$reference_run" "BEGIN {
    printf \"CPU over %d idle seconds, whole process trees, in clock ticks: app %d ms, bare WebKitGTK window %d ms\", s, a * 1000 / hz, r * 1000 / hz
    if (r > 0) printf \" (%.2fx)\", a / r
    printf \"\\n\"
    printf \"CPU over %d idle seconds, whole process trees, as the scheduler ran them: app %.1f ms, bare WebKitGTK window %.1f ms\\n\", s, ar / 1e6, rr / 1e6
    if (rr > 0) printf \"idle CPU ratio app / bare window: %.2fx (goal <= 1.5)\\n\", ar / rr
    else print \"idle CPU ratio: the bare window used no measurable CPU\"
  }"
  kill -TERM $app_pid $reference_pid; wait $app_pid $reference_pid || true
' _ "$app" "$reference" "$scratch" "$idle"
