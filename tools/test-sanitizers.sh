#!/usr/bin/env bash
# The sanitizer jobs of tools/test.sh, runnable alone after tools/build.sh:
#  - build-asan: the test suite with AddressSanitizer + UndefinedBehaviorSanitizer
#    (the programs the tests start, corvane-console and corvane, included);
#  - build-tsan: the same with ThreadSanitizer, of which the tests of the
#    threaded parts run (audio queue and writer, task pool and dispatcher,
#    the recording's lock, the writer's wake signal, the bridge's main-thread
#    posts, the detector loop, the meeting queue, the live transcript's
#    hand-off, its two threads started and stopped, and the event relay).
#    (Whisper itself runs too slowly under ThreadSanitizer to be heard
#    here: its memcpy calls are intercepted.)
# Only our own code is instrumented; SQLite and whisper.cpp are built as in
# build/, so ccache serves them. The end-to-end suites do not run here.
# Pass asan or tsan to run one job only.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
# Objects with debug info may come from the cache across build directories
# (only their recorded compile directory is then the other build's).
export CCACHE_NOHASHDIR=1
jobs=${1:-asan tsan}
supp="$PWD/tools/sanitizers"

build() {  # dir sanitizers [test files regex]
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
    -DCORVANE_BUILD_BENCHMARKS=OFF -DCORVANE_SANITIZE="$2" -DCORVANE_TEST_FILES="${3:-}" >/dev/null
  cmake --build "$1" -j "$(nproc)" --target corvane_tests
}

# Every report is written to a file under build-*/sanitizer-reports, and a
# job fails if any was written. Tests that fail without one (timing under
# the slower instrumented build) get a second run, which cannot hide a report.
run_tests() {  # dir ctest-arguments...
  local dir=$1 reports="$PWD/$1/sanitizer-reports" status=0
  shift
  rm -rf "$reports" && mkdir -p "$reports"
  tools/with-test-services.sh ctest --test-dir "$dir" --output-on-failure -j2 \
    --repeat until-pass:2 "$@" || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "sanitizer reports in $dir:" >&2
    cat "$reports"/* >&2
    return 1
  fi
  return "$status"
}

if [[ " $jobs " == *" asan "* ]]; then
  build build-asan address,undefined
  # Leak checking stays off: GTK, fontconfig and WebKitGTK keep process-long
  # allocations that LeakSanitizer would report in every shell test.
  reports="$PWD/build-asan/sanitizer-reports"
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:log_path=$reports/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp:log_path=$reports/ubsan" \
    run_tests build-asan -E '^(e2e|ui|package|lint)\.'
fi

if [[ " $jobs " == *" tsan "* ]]; then
  files='/tests/(util/(task_pool|single_flight|sample_handoff)|app/app|protocol/(dispatcher|event_relay)|audio/(state|pipeline)|platform/wake_signal|shell/main_thread|system/meeting_detector|processing/meeting_queue|transcribe/live)_test\.cpp$'
  build build-tsan thread "$files"
  threaded='^(WakeSignal|ChunkQueue|WriterLoop|WriterThread|RecordingState|TaskPool|SingleFlight|SampleHandoff|EventRelay|DispatcherTest|DispatcherLifetime|AppShutdown|MainThreadPosts|DetectionLoopTest)\.|^MeetingQueueTest\.ManyCallers|^LiveTranscriberTest\.ABacklog'
  reports="$PWD/build-tsan/sanitizer-reports"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:log_path=$reports/tsan" \
    run_tests build-tsan -R "$threaded"
fi
