#!/bin/sh
# Measures speexdsp's echo canceller (as the product runs it) against the
# audio processing module of WebRTC on generated calls, and prints a table.
# Kept out of the CMake build and the tests: it needs a package the product
# does not. Usage: tools/compare-echo-cancellers.sh
set -eu
cd "$(dirname "$0")/.."

missing=""
pkg-config --exists speexdsp || missing="$missing libspeexdsp-dev"
pkg-config --exists fmt || missing="$missing libfmt-dev"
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
# The module's headers are included as system headers: they warn under -Wextra.
# shellcheck disable=SC2046
g++ -std=c++23 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-missing-field-initializers -DFMT_SHARED -Isrc -Itests -o "$out" \
  tools/echo-compare/echo_compare.cpp \
  src/transcribe/echo.cpp src/transcribe/voice.cpp src/transcribe/wav_reader.cpp src/util/error.cpp \
  tests/support/call_material.cpp tests/support/child_process.cpp tests/support/temp_dir.cpp \
  $(pkg-config --cflags webrtc-audio-processing | sed 's/-I/-isystem /g') \
  $(pkg-config --libs webrtc-audio-processing) $(pkg-config --cflags --libs speexdsp fmt)
"$out"
