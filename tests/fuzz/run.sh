#!/usr/bin/env bash
# Runs every fuzzer for a while on its committed corpus:
#   tests/fuzz/run.sh <build dir> <seconds each> [name…]
# New inputs that reach new code go to a scratch copy of the corpus, so the
# committed one only grows by hand (copy the interesting ones in). A crash
# leaves its input in the build dir as crash-<hash> and fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1 seconds=$2
shift 2
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(strict_json console_request wav_reader ollama_pull_line byte_range streamed_answer)
for name in "${names[@]}"; do
  scratch=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$name/." "$scratch/"
  echo "fuzz_$name: ${seconds}s"
  log="$build/fuzz_$name.log" status=0
  (cd "$build" && "./fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=131072 \
      -print_final_stats=1 "$scratch") >"$log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|SUMMARY)" "$log" || true
  rm -rf "$scratch"
  if [ "$status" -ne 0 ]; then tail -40 "$log"; exit "$status"; fi
done
