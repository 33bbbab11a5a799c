#!/bin/sh
# Measures speexdsp's echo canceller (as the product runs it) against the
# audio processing module of WebRTC on generated calls, and prints a table.
# Kept out of the CMake build and the tests: it needs a package the product
# does not. Usage: tools/compare-echo-cancellers.sh
set -eu
cd "$(dirname "$0")/.."

missing=""
pkg-config --exists speexdsp || missing="$missing libspeexdsp-dev"
pkg-config --exists webrtc-audio-processing || missing="$missing libwebrtc-audio-processing-dev"
command -v espeak-ng >/dev/null || missing="$missing espeak-ng"
command -v sox >/dev/null || missing="$missing sox"
if [ -n "$missing" ]; then
  echo "Missing:$missing" >&2
  echo "Install them with: sudo apt-get install$missing" >&2
  exit 1
fi

out="${TMPDIR:-/tmp}/echo-compare.$$"
trap 'rm -f "$out"' EXIT
# -O2 as the RelWithDebInfo build compiles the product's own sources.
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -Isrc -o "$out" \
  tools/echo-compare/echo_compare.cpp src/transcribe/echo.cpp src/transcribe/voice.cpp \
  $(pkg-config --cflags --libs webrtc-audio-processing speexdsp)
"$out"
