#!/usr/bin/env bash
# The window drawn with the framework's font search pointed at an empty folder
# (as on a system without our font packages) must be the window drawn with the
# system's fonts, pixel for pixel: the plug-in draws with its own copies.
#   faces_without_system_fonts.sh ZM_HOST OUT_DIR
set -euo pipefail

host="$1"
out="$2"
rm -rf "$out"
mkdir -p "$out/no-fonts" "$out/home"
# The processor sets up its per-user data folder: keep it off the real home.
export HOME="$out/home"

status=0
check() {
    local name="$1"
    shift
    "$host" screenshot "$out/$name.png" "$@" >/dev/null
    JUCE_FONT_PATH="$out/no-fonts" "$host" screenshot "$out/$name-without-fonts.png" "$@" >/dev/null
    local differing
    differing="$(compare -metric AE "$out/$name.png" "$out/$name-without-fonts.png" "$out/$name-difference.png" 2>&1 || true)"
    echo "$name: $differing pixels differ"
    if [ "$differing" != 0 ]; then
        status=1
    fi
}

check main --scale 1.0 --set xpos=5.0 --set ypos=6.0 --set pointtosource=on --set dry=0.8
check large --scale 1.5 --set xpos=0.8 --set ypos=12.0 --set headangle=-180
check about --scale 1.0 --about
check rate-notice --scale 0.75 --rate 192000
exit "$status"
