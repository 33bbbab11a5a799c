#!/usr/bin/env bash
# Runs a command with the services the tests talk to, all private to this run
# and gone afterwards: a D-Bus session bus with an unlocked gnome-keyring
# (the Secret Service) and a PulseAudio server (tools/pulse-test.pa), in a
# scratch HOME and XDG_RUNTIME_DIR. Tests that need an audio setup of their
# own start a further server with tools/pulse-test-server.sh.
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d /tmp/corvane-services-XXXXXX)
trap '"$tools/pulse-test-server.sh" stop "$scratch/pulse"; rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data"
# An assertion inside ggml must not try to attach a debugger to the tests.
export GGML_NO_BACKTRACE=1
# Every stopped recording is transcribed: a test that gives no model host of
# its own gets a refused download, never the real host.
export HF_ENDPOINT=http://127.0.0.1:9
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER

"$tools/pulse-test-server.sh" start "$scratch/pulse"
export PULSE_SERVER="unix:$scratch/pulse/run/pulse/native"

# The keyring password only protects this throw-away test keyring.
dbus-run-session -- bash -c '
  printf %s "corvane-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' _ "$@"
