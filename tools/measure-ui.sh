#!/usr/bin/env bash
# Builds the app and times its interface on 10,000 meetings and a
# 5,000-segment transcript (see tools/measure-ui.mjs; MEETINGS, SEGMENTS and
# RUNS change the sizes and the number of runs).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
export CORVANE_APP="$PWD/build/corvane" CORVANE_CONSOLE="$PWD/build/corvane-console" CORVANE_SEED="$PWD/build/corvane-seed"
exec tools/with-test-services.sh node tools/measure-ui.mjs
