#!/usr/bin/env bash
# Installs what the build needs (once) and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/install-deps
# Paths relative to the checkout, so ccache hits across clones.
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
