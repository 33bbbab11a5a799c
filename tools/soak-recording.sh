#!/usr/bin/env bash
# Soak measurement of one long recording: corvane-console records the private
# PulseAudio server's default microphone and output for SECONDS (default
# 7200, two hours) and the console's resident memory is sampled every
# EVERY seconds (default 60). Prints the samples and the growth after the
# first minutes, which should be flat: the writer holds at most ten seconds
# of unpaired audio.
#   tools/soak-recording.sh [SECONDS] [EVERY]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/console-session.sh
seconds=${1:-7200}
every=${2:-60}

start_console_session soak
send '{"id":1,"cmd":"start_recording","args":{}}'
reply 1
printf '%8s %10s %6s\n' seconds rss_kib fds
first=""
for ((elapsed = 0; elapsed <= seconds; elapsed += every)); do
  rss=$(rss_kib "$console_pid")
  printf '%8d %10d %6d\n' "$elapsed" "$rss" "$(fd_count "$console_pid")"
  # The first minutes fill buffers and caches; growth is counted after them.
  if [ -z "$first" ] && [ "$elapsed" -ge 120 ]; then first=$rss; fi
  [ "$elapsed" -lt "$seconds" ] && sleep "$every"
done
send '{"id":2,"cmd":"stop_recording","args":{}}'
reply 2
echo "resident memory after the first two minutes: ${first:-n/a} KiB; at the end: $rss KiB"
echo "recording: $(ls -l "$XDG_DATA_HOME"/app.corvane.desktop/recordings/*.wav | awk '{print $5}') bytes"
