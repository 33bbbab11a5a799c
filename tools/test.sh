#!/usr/bin/env bash
# Installs everything, builds, and runs every test: the suite, the suite
# again under AddressSanitizer + UndefinedBehaviorSanitizer and the threaded
# parts under ThreadSanitizer (tools/test-sanitizers.sh), then each fuzzer
# for half a minute on its committed corpus (tests/fuzz); longer runs are
# by hand (docs/testing.md).
set -euo pipefail
cd "$(dirname "$0")/.."
# Warnings in our code fail the build here.
export CORVANE_WERROR=ON
# Objects with debug info come from ccache across build directories too, so
# the sanitizer builds reuse the vendored libraries built for build/.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
tools/build.sh
tools/with-test-services.sh ctest --test-dir build --output-on-failure "$@"
tools/test-sanitizers.sh
cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build-fuzz -j "$(nproc)"
tests/fuzz/run.sh build-fuzz 30
