#!/usr/bin/env bash
# Re-render the committed PNGs in ui/public/ from the SVG sources in ui/art/,
# and the application icon's hicolor sizes in data/icons/ (installed with the
# app; the SVG itself is installed as the scalable icon).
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

icons="$here/../../data/icons/hicolor"
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "$icons/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$icons/${size}x${size}/apps/app.corvane.desktop.png" "$here/app-icon.svg"
  echo "rendered hicolor ${size}x${size}"
done
