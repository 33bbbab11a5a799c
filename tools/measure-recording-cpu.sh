#!/usr/bin/env bash
# Measures what a running recording costs: corvane-console records 48 kHz
# stereo microphone and 48 kHz stereo system audio from a private PulseAudio
# server for SECONDS (default 60) and prints its CPU time over wall time.
#   tools/measure-recording-cpu.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
console=build/tools/corvane-console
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

coproc CONSOLE { exec "$console" 2>"$scratch/console.log"; }
pid=$CONSOLE_PID
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
reply() { # the reply line with this id
  local line
  while read -r line <&"${CONSOLE[0]}"; do
    case $line in *"\"id\":$1,"*) echo "$line"; return ;; esac
  done
}

echo '{"id":1,"cmd":"start_recording","args":{}}' >&"${CONSOLE[1]}"
reply 1 >/dev/null
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks)
end_ns=$(date +%s%N)
echo '{"id":2,"cmd":"stop_recording","args":{}}' >&"${CONSOLE[1]}"
stopped=$(reply 2)
exec {CONSOLE[1]}>&-
wait "$pid" || true

hz=$(getconf CLK_TCK)
awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) -v s="$stopped" 'BEGIN {
  cpu = t / hz; wall = ns / 1e9
  printf "recorded %.1f s: %.2f s of CPU, %.3f %% of one core\n", wall, cpu, 100 * cpu / wall
  print s
}'
