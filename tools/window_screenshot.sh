#!/usr/bin/env bash
# Regenerates docs/window.png, the README's picture of the plug-in window at
# scale 1.0, from the build (the listener of the demo, facing the source).
#   tools/window_screenshot.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

cmake --build "$build" --target zm_host -j4
# The processor sets up its per-user data folder: keep it off the real home.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
HOME="$scratch" "$build/tools/host/zm_host" screenshot "$root/docs/window.png" --scale 1.0 \
    --set xpos=5.0 --set ypos=6.0 --set pointtosource=on --set dry=0.8
