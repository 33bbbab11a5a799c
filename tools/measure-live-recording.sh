#!/usr/bin/env bash
# Does the live transcript cost the recording anything? corvane-console
# records the private PulseAudio server for MINUTES (default 30) with
# "live_transcription" on, then as long with it off, and for each prints
# what the WAV kept and what the whole app used:
#  - the microphone is PulseAudio's sine source (433 Hz, 16 kHz): the tool
#    corvane-wav-tone-continuity finds every place where the file's tone
#    breaks (a block lost or repeated) in the left channel, and the file's
#    length is set against the clock from the start reply to the stop reply;
#  - the computer's audio is a call spoken by espeak-ng (two voices, the
#    tests' sentences), played over and over, which the live transcript
#    hears as the far end;
#  - CPU: user + system time of the console's process tree from /proc over
#    the recording, beside the wall time.
# Two captures of a live server never hold the same samples (each starts at
# its own point of the tone and the speech), so the two files cannot be
# compared byte for byte; that the writer's file does not depend on the live
# hand-off is the writer's own test (tests/audio/pipeline_test.cpp).
# MODEL: base (default; the real size with random weights, which decodes
# every utterance to the token limit, so Whisper runs flat out: the hardest
# case for the recording) or tiny (the tests' own small model).
#   tools/measure-live-recording.sh [MINUTES] [MODEL]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/process-tree.sh
minutes=${1:-30}
model=${2:-base}
console=build/corvane-console
continuity=build/benchmarks/corvane-wav-tone-continuity
for program in "$console" "$continuity" build/corvane-seed; do
  [ -x "$program" ] || { echo "build first (tools/build.sh): $program is missing" >&2; exit 1; }
done
tone_hz=433

scratch=$(mktemp -d /tmp/corvane-live-recording-XXXXXX)
player_pid=""
trap '[ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null; tools/pulse-test-server.sh stop "$scratch/pulse"; rm -rf "$scratch"' EXIT
cat >"$scratch/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=speakers rate=48000 channels=2
load-module module-sine-source source_name=microphone rate=16000 frequency=$tone_hz
set-default-sink speakers
set-default-source microphone
PA
tools/pulse-test-server.sh start "$scratch/pulse" "$scratch/server.pa"
export PULSE_SERVER="unix:$scratch/pulse/run/pulse/native" HOME="$scratch"
# Left to itself the sine source renders in 2-second blocks, so the
# microphone would arrive in bursts as long as the writer's limit for a side
# that fell silent; a 10 ms reader keeps its blocks short, as a real
# microphone's are (the test server does the same for its sinks).
pacat -r --latency-msec=10 -d microphone </dev/null >/dev/null 2>&1 &
echo $! >>"$scratch/pulse/keepers.pid"

# The far end's call: the sentences in two voices, a second and a half apart.
sentences=(
  "Let us look at the budget for next quarter before we decide anything."
  "I think the numbers are fine, but marketing needs more money."
  "Could you explain why the shipping costs went up so much?"
  "We had two suppliers raise their prices in the spring."
  "Then we keep the launch date and move the review to Friday."
  "Alright, I will write up the notes and share them with everyone."
)
parts=()
for i in "${!sentences[@]}"; do
  voice=en-us; [ $((i % 2)) -eq 1 ] && voice=en-gb+f3
  espeak-ng -v "$voice" -s 160 -w "$scratch/said$i.raw.wav" "${sentences[$i]}"
  sox "$scratch/said$i.raw.wav" -r 48000 -c 2 -b 16 "$scratch/said$i.wav" pad 0 1.5
  parts+=("$scratch/said$i.wav")
done
sox "${parts[@]}" "$scratch/call.wav"
( while true; do paplay --device=speakers "$scratch/call.wav"; done ) &
player_pid=$!

# One recording of MINUTES with the setting at $1; prints one line.
record() {
  local live=$1 data="$scratch/data-$1"
  mkdir -p "$data"
  XDG_DATA_HOME="$data" build/corvane-seed --whisper-model base $([ "$model" = base ] && echo --real-size) >/dev/null
  coproc CONSOLE { XDG_DATA_HOME="$data" exec "$console" >"$scratch/console-$live.out" 2>"$scratch/console-$live.log"; }
  local pid=$CONSOLE_PID
  reply() {
    until grep -m1 -F "\"id\":$1," "$scratch/console-$live.out" 2>/dev/null; do
      kill -0 "$pid" 2>/dev/null || { echo "the console ended before reply $1" >&2; exit 1; }
      sleep 0.1
    done
  }
  echo "{\"id\":1,\"cmd\":\"set_setting\",\"args\":{\"key\":\"live_transcription\",\"value\":\"$live\"}}" >&"${CONSOLE[1]}"
  reply 1 >/dev/null
  echo '{"id":2,"cmd":"start_recording","args":{}}' >&"${CONSOLE[1]}"
  reply 2 >/dev/null
  local started_ns ticks_start
  started_ns=$(date +%s%N)
  ticks_start=$(tree_ticks "$pid")
  local load_start
  load_start=$(cut -d' ' -f1 /proc/loadavg)
  sleep $((minutes * 60))
  local ticks_end
  ticks_end=$(tree_ticks "$pid")
  echo '{"id":3,"cmd":"stop_recording","args":{}}' >&"${CONSOLE[1]}"
  reply 3 >/dev/null
  local stopped_ns
  stopped_ns=$(date +%s%N)
  # The stop hands the meeting to transcription; the quit leaves it queued.
  exec {CONSOLE[1]}>&-
  wait "$pid" || true
  local live_events paused wav
  live_events=$(grep -c '"transcript-live"' "$scratch/console-$live.out" || true)
  paused=$(grep -c '"transcript-live-paused"' "$scratch/console-$live.out" || true)
  wav=$(ls "$data"/app.corvane.desktop/recordings/*.wav)
  local found
  found=$("$continuity" "$wav" 0 "$tone_hz")
  awk -v live="$live" -v ticks=$((ticks_end - ticks_start)) -v hz="$(getconf CLK_TCK)" \
      -v wall_ns=$((stopped_ns - started_ns)) -v events="$live_events" -v paused="$paused" \
      -v load="$load_start" -v found="$found" -v bytes="$(stat -c %s "$wav")" 'BEGIN {
    printf "live_transcription=%s: recorded %.1f s by the clock; WAV %d bytes; tone %s; app CPU %.1f s (%.1f %% of one core) over %d min; \"transcript-live\" events %d, paused %d; load average at the start %s\n",
           live, wall_ns / 1e9, bytes, found, ticks / hz, 100 * ticks / hz / (wall_ns / 1e9), '"$minutes"', events, paused, load
  }'
}

record 1
record 0
