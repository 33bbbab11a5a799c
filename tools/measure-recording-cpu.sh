#!/usr/bin/env bash
# Measures what a running recording costs: corvane-console records 48 kHz
# stereo microphone and 48 kHz stereo system audio from a private PulseAudio
# server for SECONDS (default 60), while two parecords capture the same two
# sources into WAV files with the same format and 50 ms blocks. Prints the
# CPU time of both whole process trees (helpers the console starts
# included) over the same seconds, and their ratio.
#   tools/measure-recording-cpu.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/process-tree.sh
seconds=${1:-60}
console=build/corvane-console
[ -x "$console" ] || { echo "build first: $console is missing" >&2; exit 1; }

scratch=$(mktemp -d /tmp/corvane-cpu-XXXXXX)
trap 'tools/pulse-test-server.sh stop "$scratch/pulse"; rm -rf "$scratch"' EXIT
cat >"$scratch/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=speakers rate=48000 channels=2
load-module module-null-sink sink_name=mic_feed rate=48000 channels=2
load-module module-remap-source source_name=microphone master=mic_feed.monitor channels=2
set-default-sink speakers
set-default-source microphone
PA
tools/pulse-test-server.sh start "$scratch/pulse" "$scratch/server.pa"
# The tests keep 10 ms readers on the sinks so that streams start fast; a
# desktop has none, and they would make the sinks run in 10 ms blocks.
while read -r keeper; do kill "$keeper"; done <"$scratch/pulse/keepers.pid"
rm "$scratch/pulse/keepers.pid"
export PULSE_SERVER="unix:$scratch/pulse/run/pulse/native" XDG_DATA_HOME="$scratch/data" HOME="$scratch"

# The console's output goes to a file: the level events of a recording never
# stop, and a pipe left unread would fill and hold up the recording's writer.
coproc CONSOLE { exec "$console" >"$scratch/console.out" 2>"$scratch/console.log"; }
pid=$CONSOLE_PID
reply() { # the reply line with this id
  until grep -m1 -F "\"id\":$1," "$scratch/console.out"; do
    kill -0 "$pid" 2>/dev/null || { echo "the console ended before reply $1" >&2; exit 1; }
    sleep 0.1
  done
}

record() { # SOURCE FILE: parecord in the format the app asks for
  parecord --device="$1" --format=float32le --rate=48000 --channels=2 --latency-msec=50 --file-format=wav "$2" &
}
record microphone "$scratch/mic.wav"; mic_pid=$!
record speakers.monitor "$scratch/system.wav"; system_pid=$!

echo '{"id":1,"cmd":"start_recording","args":{}}' >&"${CONSOLE[1]}"
reply 1 >/dev/null
sleep 2
app_start=$(tree_ticks "$pid"); parecord_start=$(tree_ticks "$mic_pid" "$system_pid")
app_children_start=$(tree_child_ticks "$pid"); parecord_children_start=$(tree_child_ticks "$mic_pid" "$system_pid")
tree_run_ns_by_thread "$pid" >"$scratch/app.before"; tree_run_ns_by_thread "$mic_pid" "$system_pid" >"$scratch/parecord.before"
start_ns=$(date +%s%N)
sleep "$seconds"
tree_run_ns_by_thread "$pid" >"$scratch/app.after"; tree_run_ns_by_thread "$mic_pid" "$system_pid" >"$scratch/parecord.after"
app_end=$(tree_ticks "$pid"); parecord_end=$(tree_ticks "$mic_pid" "$system_pid")
end_ns=$(date +%s%N)
# Helper programs that ran and ended in the window count by their ticks.
hz=$(getconf CLK_TCK)
app_children=$(( $(tree_child_ticks "$pid") - app_children_start ))
parecord_children=$(( $(tree_child_ticks "$mic_pid" "$system_pid") - parecord_children_start ))
app_run=$(( $(run_ns_between "$scratch/app.before" "$scratch/app.after") + app_children * 1000000000 / hz ))
parecord_run=$(( $(run_ns_between "$scratch/parecord.before" "$scratch/parecord.after") + parecord_children * 1000000000 / hz ))
echo '{"id":2,"cmd":"stop_recording","args":{}}' >&"${CONSOLE[1]}"
stopped=$(reply 2)
exec {CONSOLE[1]}>&-
wait "$pid" || true
kill -INT "$mic_pid" "$system_pid"; wait "$mic_pid" "$system_pid" || true

awk -v a=$((app_end - app_start)) -v p=$((parecord_end - parecord_start)) -v hz="$hz" -v ns=$((end_ns - start_ns)) \
    -v ar="$app_run" -v pr="$parecord_run" -v s="$stopped" 'BEGIN {
  wall = ns / 1e9
  printf "over %.1f s, in clock ticks: recording %.2f s of CPU, two parecords %.2f s", wall, a / hz, p / hz
  if (p > 0) printf " (%.2fx)", a / p
  printf "\n"
  printf "over %.1f s, as the scheduler ran them: recording %.3f s of CPU (%.3f %% of one core), two parecords %.3f s (%.3f %%)\n",
         wall, ar / 1e9, 100 * ar / 1e9 / wall, pr / 1e9, 100 * pr / 1e9 / wall
  if (pr > 0) printf "recording CPU ratio app / two parecords: %.2fx (goal <= 1.0)\n", ar / pr
  print s
}'
