#!/usr/bin/env bash
# Builds the .deb from the build folder, checks what it holds and depends on,
# unpacks it into a scratch root and runs the installed corvane-console there.
# Arguments: the build folder, the project version, the application id.
set -euo pipefail
build=$1 version=$2 app_id=$3

scratch=$(mktemp -d /tmp/corvane-deb-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$scratch/out" -maxdepth 1 -name "corvane_${version}_*.deb")
[ -n "$deb" ] || fail "no corvane_${version}_*.deb in: $(ls "$scratch/out")"

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/contents"
expected=(
  /usr/bin/corvane
  /usr/bin/corvane-console
  "/usr/share/applications/$app_id.desktop"
  "/usr/share/metainfo/$app_id.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$scratch/contents" || fail "the package lacks $path"
done
# Only the app's own files: no headers, static libraries or test programs.
if grep -E '^/usr/(include|lib)/|corvane_tests|corvane-seed' "$scratch/contents"; then
  fail "the package holds files that are not the app's"
fi

[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# From dpkg-shlibdeps: the libraries the binaries are linked against.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libpulse0 libsecret-1-0 libcurl4; do
  [[ "$depends" =~ (^|, )$library( |,|$) ]] || fail "Depends lacks $library: $depends"
done

dpkg-deb --extract "$deb" "$scratch/root"
console="$scratch/root/usr/bin/corvane-console"
[ "$("$console" --version)" = "corvane-console $version" ] || fail "--version printed: $("$console" --version)"
[ "$("$scratch/root/usr/bin/corvane" --version)" = "corvane $version" ] || fail "the app's --version is wrong"

reply=$(printf '%s\n' '{"id":1,"cmd":"get_setting","args":{"key":"whisper_model"}}' |
  XDG_DATA_HOME="$scratch/data" "$console" 2>"$scratch/console.log" | grep '"id":1') ||
  { cat "$scratch/console.log" >&2; fail "no reply from the installed console"; }
[ "$reply" = '{"id":1,"ok":true,"result":"base"}' ] || fail "unexpected reply: $reply"
[ -f "$scratch/data/$app_id/corvane.db" ] || fail "the installed console made no database"

desktop-file-validate "$scratch/root/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null
echo "package $(basename "$deb") checked"
