#!/usr/bin/env bash
# The sanitizer jobs of tools/test.sh, runnable alone after tools/build.sh:
#  - build-asan: the test suite with AddressSanitizer + UndefinedBehaviorSanitizer
#    (the programs the tests start, corvane-console and corvane, included);
#  - build-tsan: the same with ThreadSanitizer, of which the tests of the
#    threaded parts run (audio queue and writer, task pool and dispatcher,
#    the recording's lock, the bridge's main-thread posts, the detector loop).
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

build() {  # dir sanitizers
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
    -DCORVANE_BUILD_BENCHMARKS=OFF -DCORVANE_SANITIZE="$2" >/dev/null
  cmake --build "$1" -j "$(nproc)" --target corvane_tests
}

if [[ " $jobs " == *" asan "* ]]; then
  build build-asan address,undefined
  # Leak checking stays off: GTK, fontconfig and WebKitGTK keep process-long
  # allocations that LeakSanitizer would report in every shell test.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp" \
    tools/with-test-services.sh ctest --test-dir build-asan -E '^(e2e|ui)\.' --output-on-failure -j2
fi

if [[ " $jobs " == *" tsan "* ]]; then
  build build-tsan thread
  threaded='^(ChunkQueue|WriterLoop|WriterThread|RecordingState|TaskPool|SingleFlight|DispatcherTest|DispatcherLifetime|AppShutdown|ShellBridge|DetectionLoopTest)\.'
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
    tools/with-test-services.sh ctest --test-dir build-tsan -R "$threaded" --output-on-failure -j2
fi
