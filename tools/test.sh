#!/usr/bin/env bash
# Installs everything, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Warnings in our code fail the build here.
export CORVANE_WERROR=ON
tools/build.sh
tools/with-test-services.sh ctest --test-dir build --output-on-failure "$@"
