#!/usr/bin/env bash
# A private PulseAudio server for tests, with everything it writes in one folder.
#   pulse-test-server.sh start DIR [SCRIPT]   (SCRIPT: the server's commands;
#                                              default tools/pulse-test.pa)
#   pulse-test-server.sh stop DIR
# Clients reach it with PULSE_SERVER=unix:DIR/run/pulse/native. Runs as root
# on a machine without a desktop session; the daemon's warning about root is
# only a warning.
set -euo pipefail

command=${1:?start or stop}
dir=${2:?folder}

start() {
  local script=${1:-$(dirname "$0")/pulse-test.pa}
  mkdir -p "$dir/run" "$dir/config"
  chmod 700 "$dir/run"
  export XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config"
  export PULSE_SERVER="unix:$dir/run/pulse/native"
  # Off the session bus: servers started side by side would compete there
  # for one well-known name, and all but the first would fail to start.
  env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    pulseaudio -n -F "$script" --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
      --log-target=file:"$dir/pulseaudio.log" </dev/null >/dev/null 2>>"$dir/pulseaudio.log"
  local tries=0
  until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "PulseAudio did not start; its log:" >&2
      cat "$dir/pulseaudio.log" >&2
      return 1
    fi
    sleep 0.1
  done
  # An idle null sink renders in 2-second blocks, so a new stream could wait
  # that long for its first data. A 10 ms reader on each monitor and one
  # suspend and resume of each sink bring first data within tens of ms.
  local sinks
  sinks=$(pactl list short sinks | cut -f2)
  for sink in $sinks; do
    pacat -r --latency-msec=10 -d "$sink.monitor" </dev/null >/dev/null 2>&1 &
    echo $! >>"$dir/keepers.pid"
  done
  sleep 0.2
  for sink in $sinks; do
    pactl suspend-sink "$sink" 1
    pactl suspend-sink "$sink" 0
  done
}

stop() {
  if [ -f "$dir/keepers.pid" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/keepers.pid"
    rm -f "$dir/keepers.pid"
  fi
  local pid_file="$dir/run/pulse/pid"
  [ -f "$pid_file" ] || return 0
  local pid
  pid=$(cat "$pid_file")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

case $command in
  start) start "${3:-}" ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR [SCRIPT]" >&2; exit 2 ;;
esac
