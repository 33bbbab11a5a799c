#!/usr/bin/env bash
# Soak measurement of a day of meetings on a fast clock: corvane-console
# starts and stops a recording CYCLES times (default 60), each SECONDS long
# (default 2), as a day of back-to-back calls would, each stop handing the
# meeting to a transcription that fails at once (no model host). Prints the
# console's open descriptors and resident memory before the first and after
# the last meeting: both should stay where they were.
#   tools/soak-meetings.sh [CYCLES] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/console-session.sh
cycles=${1:-60}
seconds=${2:-2}

start_console_session meetings
send '{"id":1,"cmd":"list_meetings","args":{}}'
reply 1
before_fds=$(fd_count "$console_pid"); before_rss=$(rss_kib "$console_pid")
id=10
for ((cycle = 1; cycle <= cycles; cycle++)); do
  send "{\"id\":$id,\"cmd\":\"start_recording\",\"args\":{}}"
  reply "$id"
  case $answer in *'"ok":true'*) ;; *) echo "start $cycle failed: $answer" >&2; exit 1 ;; esac
  sleep "$seconds"
  send "{\"id\":$((id + 1)),\"cmd\":\"stop_recording\",\"args\":{}}"
  reply $((id + 1))
  id=$((id + 2))
  if ((cycle % 10 == 0)); then
    printf 'after %4d meetings: %4d descriptors, %8d KiB resident\n' "$cycle" "$(fd_count "$console_pid")" "$(rss_kib "$console_pid")"
  fi
done
sleep 2
echo "before: $before_fds descriptors, $before_rss KiB; after $cycles meetings: $(fd_count "$console_pid") descriptors, $(rss_kib "$console_pid") KiB"
