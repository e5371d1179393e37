#!/bin/sh
# Makes doc/inspect-page.png, the README's picture of a clipbundle-inspect --html
# page, with the same headless chromium the browser test uses: a tone made by the
# README's sox recipe without its fade-out, so that it ends mid-wave on a pad
# byte. Needs the README's build (or the build folder given), sox and chromium.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sox -R -r 8000 -n -c 1 -b 8 -e unsigned-integer horn.wav synth 2407s sine 110 fade t 0.05 gain -2
printf '[wavfiles]\nfile1=horn.wav\n' >setup.ini
"$build/clipbundle" >/dev/null
"$build/clipbundle-inspect" --html page.html 2>/dev/null || [ $? -eq 1 ]
# Root cannot run the browser's sandbox.
sandbox=
[ "$(id -u)" -ne 0 ] || sandbox=--no-sandbox
chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --disable-quic --user-data-dir="$work/profile" $sandbox --hide-scrollbars --force-device-scale-factor=0.75 --window-size=800,1280 \
  --screenshot="$top/doc/inspect-page.png" "file://$work/page.html" 2>/dev/null
ls -l "$top/doc/inspect-page.png"
