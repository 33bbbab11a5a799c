#!/usr/bin/env bash
# Installs everything, builds, and starts Corvane.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
exec build/corvane
