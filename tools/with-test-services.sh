#!/usr/bin/env bash
# Runs a command with the services the tests talk to, all private to this run
# and gone afterwards: a D-Bus session bus with an unlocked gnome-keyring
# (the Secret Service), in a scratch HOME and XDG_RUNTIME_DIR.
set -euo pipefail

scratch=$(mktemp -d /tmp/corvane-services-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data"
# An assertion inside ggml must not try to attach a debugger to the tests.
export GGML_NO_BACKTRACE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The keyring password only protects this throw-away test keyring.
dbus-run-session -- bash -c '
  printf %s "corvane-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' _ "$@"
