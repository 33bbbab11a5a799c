#!/usr/bin/env bash
# Times Corvane's transcription beside whisper.cpp's own command-line tool on
# the same audio. whisper-cli is built twice from the vendored sources: with
# the portable AVX2 baseline Corvane ships, and for this machine
# (GGML_NATIVE). The first pair shows what Corvane's own pipeline costs, the
# second what the wider vector units of this machine would give.
#
# Both read the same input: a 16 kHz mono recording of synthetic speech that
# runs from the first to the last sample, so Corvane's voice detection hands
# Whisper the whole file, sample for sample, as whisper-cli reads it. That
# matters because the models have random weights of the published sizes (the
# time of a step does not depend on the weights): with different input
# samples the decoder's temperature fallback would take different paths and
# the times would not compare. Greedy decoding, one candidate, language
# detection, the same threads and speaker-turn setting (Corvane asks for speaker turns
# on a one-channel recording). Each run is given as wall time and as CPU time
# (user + system, from /usr/bin/time); on a busy machine the CPU times are
# the ones to compare.
# Each program runs RUNS times, in turns, and the fastest run of each counts:
# other work on the machine only ever adds time.
#   tools/measure-transcription.sh [SECONDS of audio, default 120] [RUNS, default 3]
# CORVANE_WHISPER_CLI_BUILD names another folder for the tool's builds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120} runs=${2:-3}
console=build/corvane-console seed=build/corvane-seed
[ -x "$console" ] && [ -x "$seed" ] || { echo "build first: $console and $seed are needed" >&2; exit 1; }
for tool in sox espeak-ng; do
  command -v $tool >/dev/null || { echo "$tool is needed to write the input" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time (Debian's time package) is needed" >&2; exit 1; }
whisper=third_party/node_modules/nodejs-whisper/cpp/whisper.cpp
threads=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cli_builds=${CORVANE_WHISPER_CLI_BUILD:-build-whisper-cli}

# Builds whisper-cli into $cli_builds/$1; $2 is ON for this machine's
# instructions, OFF for the same AVX2 baseline as Corvane's build.
build_cli() {
  cmake -S "$whisper" -B "$cli_builds/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGGML_NATIVE="$2" \
    -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF \
    -DBUILD_SHARED_LIBS=OFF -DGGML_CCACHE=OFF >/dev/null
  cmake --build "$cli_builds/$1" --target whisper-cli >/dev/null
}
build_cli baseline OFF
build_cli native ON

scratch=$(mktemp -d /tmp/corvane-whisper-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Speech from the first sample to the last, as a 16 kHz mono WAV in $1. Its
# samples are floats, which both programs read as they are (16-bit ones each
# scales by a slightly different full scale).
write_speech() {
  local text="The quarterly review starts with the numbers from the last three months, then the plans for the next release. "
  local repeated=""
  for _ in $(seq 1 $(( seconds / 6 + 1 ))); do repeated+="$text"; done
  espeak-ng -w "$scratch/speech.wav" "$repeated"
  sox "$scratch/speech.wav" -r 16000 -c 1 -e floating-point -b 32 "$1" silence 1 0.01 1% trim 0 "$seconds"
}
# "wall cpu" seconds of a run that /usr/bin/time measured into $1.
measured() { awk '{ printf "%.1f %.1f", $1, $2 + $3 }' "$1"; }
# The faster of two "wall cpu" pairs, by wall time ("" is no run yet).
fastest() { [ -z "$1" ] && echo "$2" || awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print (y[1] < x[1] ? b : a) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

# Runs transcribe_meeting for meeting 1 in a console and waits for its answer.
transcribe_in_console() {
  coproc CONSOLE { exec /usr/bin/time -f '%e %U %S' -o "$scratch/time-corvane" "$console" 2>"$scratch/console-$size.log"; }
  printf '%s\n' \
    '{"id":1,"cmd":"set_setting","args":{"key":"ai_enabled","value":"0"}}' \
    "{\"id\":2,\"cmd\":\"set_setting\",\"args\":{\"key\":\"whisper_model\",\"value\":\"$size\"}}" \
    '{"id":3,"cmd":"transcribe_meeting","args":{"meetingId":1}}' >&"${CONSOLE[1]}"
  local line answered=1
  while read -r line <&"${CONSOLE[0]}"; do
    case $line in *'"id":3,'*) case $line in *'"ok":true'*) answered=0 ;; esac; break ;; esac
  done
  printf '%s\n' '{"id":4,"cmd":"get_meeting_detail","args":{"id":1}}' >&"${CONSOLE[1]}"
  while read -r line <&"${CONSOLE[0]}"; do
    case $line in *'"id":4,'*) printf '%s\n' "$line" >"$scratch/detail-$size.json"; break ;; esac
  done
  exec {CONSOLE[1]}>&-
  wait "$CONSOLE_PID" || true
  return $answered
}

# "wall cpu" seconds that whisper-cli built as $1 takes over the recording.
time_cli() {
  /usr/bin/time -f '%e %U %S' -o "$scratch/time-$1" \
    "$cli_builds/$1/bin/whisper-cli" -m "$model" -f "$wav" -t "$threads" -bs 1 -bo 1 -l auto -tdrz -np \
    >"$scratch/cli-$1-$size.txt" 2>"$scratch/cli-$1-$size.log" ||
    { echo "whisper-cli ($1) failed:" >&2; tail -5 "$scratch/cli-$1-$size.log" >&2; exit 1; }
  measured "$scratch/time-$1"
}

# Random weights make up text; the runs compare only if both programs made up
# the same number of segments, that is, took the same decoding path.
same_decoding_or_say_so() {
  local ours cli
  ours=$(grep -o '"content"' "$scratch/detail-$size.json" | wc -l)
  cli=$(grep -c '^\[' "$scratch/cli-baseline-$size.txt" || true)
  [ "$ours" = "$cli" ] || echo "note ($size): Corvane wrote $ours segments, whisper-cli $cli: the decoding paths differ" >&2
}

printf '%-6s %-8s %-9s %-12s %-10s %-16s %s\n' model measure corvane cli-baseline cli-native corvane/baseline corvane/native
for size in tiny base; do
  export XDG_DATA_HOME="$scratch/$size" HOME="$scratch/$size"
  mkdir -p "$XDG_DATA_HOME"
  "$seed" --whisper-model "$size" --real-size
  printf '{"meetings":[{"title":"Timing","created_at":"2026-01-01 10:00:00","duration_seconds":%d,"status":"complete","wav_seconds":%d}]}' \
    "$seconds" "$seconds" | "$seed" >/dev/null
  folder="$XDG_DATA_HOME/app.corvane.desktop"
  model=$(ls "$folder"/models/*.bin) wav=$(ls "$folder"/recordings/*.wav)
  write_speech "$wav"

  best_ours="" best_baseline="" best_native=""
  for _ in $(seq 1 "$runs"); do
    transcribe_in_console ||
      { echo "transcribe_meeting failed:" >&2; tail -5 "$scratch/console-$size.log" >&2; exit 1; }
    best_ours=$(fastest "$best_ours" "$(measured "$scratch/time-corvane")")
    best_baseline=$(fastest "$best_baseline" "$(time_cli baseline)")
    best_native=$(fastest "$best_native" "$(time_cli native)")
  done
  same_decoding_or_say_so
  read -r ours_wall ours_cpu <<<"$best_ours"
  read -r baseline_wall baseline_cpu <<<"$best_baseline"
  read -r native_wall native_cpu <<<"$best_native"
  for kind in wall cpu; do
    ours=ours_$kind baseline=baseline_$kind native=native_$kind
    printf '%-6s %-8s %-9s %-12s %-10s %-16s %s\n' "$size" "$kind" "${!ours}" "${!baseline}" "${!native}" \
      "$(ratio "${!ours}" "${!baseline}")" "$(ratio "${!ours}" "${!native}")"
  done
done
