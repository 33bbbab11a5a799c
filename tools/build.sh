#!/usr/bin/env bash
# Installs what the build needs (once) and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/install-deps
# Paths relative to the checkout, so ccache hits across clones.
export CCACHE_BASEDIR="$PWD"
# The project's own build has everything: benchmarks and end-to-end tests too.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_BUILD_BENCHMARKS=ON -DCORVANE_BUILD_E2E_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)"
