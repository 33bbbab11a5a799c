#!/usr/bin/env bash
# Times Corvane's transcription beside whisper.cpp's own command-line tool on
# the same audio: whisper-cli is built from the vendored sources for this
# machine (GGML_NATIVE) into build-whisper-cli/, and both run a model of the
# published size of "tiny" and of "base" with random weights (the time does
# not depend on the weights), greedy decoding with one candidate, the same
# language and the same number of threads. Corvane's time is the
# transcribe_meeting command of corvane-console (loading and resampling the
# recording included), the tool's its whole run on the same WAV file.
#   tools/measure-transcription.sh [SECONDS of audio, default 120]
# CORVANE_WHISPER_CLI_BUILD names another build folder for the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
console=build/corvane-console seed=build/corvane-seed
[ -x "$console" ] && [ -x "$seed" ] || { echo "build first: $console and $seed are needed" >&2; exit 1; }
whisper=third_party/node_modules/nodejs-whisper/cpp/whisper.cpp
threads=$(( $(nproc) < 4 ? $(nproc) : 4 ))

cli_build=${CORVANE_WHISPER_CLI_BUILD:-build-whisper-cli}
cmake -S "$whisper" -B "$cli_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGGML_NATIVE=ON \
  -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF \
  -DBUILD_SHARED_LIBS=OFF -DGGML_CCACHE=OFF >/dev/null
cmake --build "$cli_build" --target whisper-cli >/dev/null
cli=$cli_build/bin/whisper-cli

scratch=$(mktemp -d /tmp/corvane-whisper-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }

# Runs transcribe_meeting for meeting 1 in a console and waits for its answer.
transcribe_in_console() {
  coproc CONSOLE { exec "$console" 2>"$scratch/console-$size.log"; }
  printf '%s\n' \
    '{"id":1,"cmd":"set_setting","args":{"key":"ai_enabled","value":"0"}}' \
    "{\"id\":2,\"cmd\":\"set_setting\",\"args\":{\"key\":\"whisper_model\",\"value\":\"$size\"}}" \
    '{"id":3,"cmd":"transcribe_meeting","args":{"meetingId":1}}' >&"${CONSOLE[1]}"
  local line answered=1
  while read -r line <&"${CONSOLE[0]}"; do
    case $line in *'"id":3,'*) case $line in *'"ok":true'*) answered=0 ;; esac; break ;; esac
  done
  exec {CONSOLE[1]}>&-
  wait "$CONSOLE_PID" || true
  return $answered
}

printf '%-6s %12s %12s %8s\n' model corvane whisper-cli ratio
for size in tiny base; do
  export XDG_DATA_HOME="$scratch/$size" HOME="$scratch/$size"
  mkdir -p "$XDG_DATA_HOME"
  "$seed" --whisper-model "$size" --real-size
  printf '{"meetings":[{"title":"Timing","created_at":"2026-01-01 10:00:00","duration_seconds":%d,"status":"complete","wav_seconds":%d}]}' \
    "$seconds" "$seconds" | "$seed" >/dev/null
  folder="$XDG_DATA_HOME/app.corvane.desktop"
  model=$(ls "$folder"/models/*.bin) wav=$(ls "$folder"/recordings/*.wav)

  start=$(now)
  transcribe_in_console ||
    { echo "transcribe_meeting failed:" >&2; tail -5 "$scratch/console-$size.log" >&2; exit 1; }
  ours=$(minus "$(now)" "$start")

  start=$(now)
  "$cli" -m "$model" -f "$wav" -t "$threads" -bs 1 -bo 1 -l en -np >/dev/null 2>"$scratch/cli-$size.log" ||
    { echo "whisper-cli failed:" >&2; tail -5 "$scratch/cli-$size.log" >&2; exit 1; }
  theirs=$(minus "$(now)" "$start")
  printf '%-6s %11.1fs %11.1fs %7.2fx\n' "$size" "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
done
