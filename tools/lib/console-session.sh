# Shared by the soak scripts: a private PulseAudio server (tools/pulse-test.pa)
# and corvane-console on a scratch data folder, talked to line by line.
console=build/corvane-console
[ -x "$console" ] || { echo "build first: $console is missing" >&2; exit 1; }

start_console_session() { # NAME
  scratch=$(mktemp -d "/tmp/corvane-$1-XXXXXX")
  trap 'exec {CONSOLE[1]}>&- 2>/dev/null || true; wait "$console_pid" 2>/dev/null || true; tools/pulse-test-server.sh stop "$scratch/pulse"; rm -rf "$scratch"' EXIT
  tools/pulse-test-server.sh start "$scratch/pulse"
  # Every stop hands the meeting to transcription; with no model host it
  # fails at once instead of downloading.
  export PULSE_SERVER="unix:$scratch/pulse/run/pulse/native" XDG_DATA_HOME="$scratch/data" HOME="$scratch" \
    HF_ENDPOINT=http://127.0.0.1:9
  # Everything the console writes goes to a file: the recording's level
  # events never stop coming, and a pipe nobody reads between replies would
  # fill and hold up the recording's writer behind it.
  coproc CONSOLE { exec "$console" >"$scratch/console.out" 2>"$scratch/console.log"; }
  console_pid=$CONSOLE_PID
}

send() { echo "$1" >&"${CONSOLE[1]}"; }

# Waits for the reply with this id and leaves it in $answer.
reply() {
  until answer=$(grep -m1 -F "\"id\":$1," "$scratch/console.out"); do
    kill -0 "$console_pid" 2>/dev/null || { echo "the console ended before reply $1" >&2; exit 1; }
    sleep 0.1
  done
}

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
fd_count() { ls "/proc/$1/fd" | wc -l; }
