#!/usr/bin/env bash
# Re-render the committed PNGs in ui/public/ from the SVG sources in ui/art/.
# Requires rsvg-convert (Debian/Ubuntu package: librsvg2-bin).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/../public"

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "render.sh: rsvg-convert not found (install librsvg2-bin)" >&2
  exit 1
fi

mkdir -p "$out"

render() { # render SRC.svg WIDTH HEIGHT DEST.png
  rsvg-convert --width "$2" --height "$3" --format png \
    --output "$out/$4" "$here/$1"
  echo "rendered $4 (${2}x${3})"
}

render app-icon.svg     256 256 app-icon.png
render logo.svg         128 128 logo.png
render illustration.svg 480 360 illustration.png
