#!/usr/bin/env bash
# The layer check against a copy of the sources: the copy as it is passes,
# and an include that climbs, planted in it, fails the check, both a
# subsystem that includes the composition root and one that includes a
# layer above it.
#   tests/layers/climbing_includes.sh <source dir>
set -euo pipefail
source_dir=$1
check="$source_dir/tools/check-layers.sh"
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$source_dir/src" "$copy/"

"$check" "$copy" >"$copy/report" || { echo "the clean copy fails the check:"; cat "$copy/report"; exit 1; }

# Plants `include` at the end of `file`, expects the check to name `refusal`,
# then takes the include out again.
expect_refused() {  # file include refusal
  local file="$copy/src/$1"
  cp "$file" "$file.orig"
  echo "#include \"$2\"" >>"$file"
  if "$check" "$copy" >"$copy/report"; then
    echo "$1 including $2 passed the check"
    exit 1
  fi
  grep -qF "$3" "$copy/report" || { echo "the check failed for another reason:"; cat "$copy/report"; exit 1; }
  mv "$file.orig" "$file"
}
expect_refused audio/session.cpp app/app.h "audio may not include app"
expect_refused db/meetings.cpp commands/meetings.h "db may not include commands"
expect_refused protocol/dispatcher.cpp db/connection.h "protocol may not include db"
expect_refused transcribe/pipeline.cpp processing/meeting_queue.h "transcribe may not include processing"

"$check" "$copy" >/dev/null || { echo "the copy fails the check once the plants are gone"; exit 1; }
echo "climbing includes are refused"
