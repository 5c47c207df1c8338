#!/usr/bin/env bash
# Sets up the machine, builds the plug-in and renders the bundled dry sample
# as a binaural WAV: out/dry_speech_hits_binaural.wav (listen on headphones),
# and a picture of the plug-in window in that state beside it (.png).
# The listener stands in the middle of the hall, facing the source.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZM_BUILD_DIR:-$root/build}"

"$root/tools/install_packages.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target zm_host -j"$(nproc)"

mkdir -p "$root/out"
"$build/tools/host/zm_host" render "$root/samples/dry_speech_hits.wav" \
    "$root/out/dry_speech_hits_binaural.wav" \
    --set xpos=5.0 --set ypos=6.0 --set pointtosource=on --set dry=0.8

# The window in the same state, beside the audio.
"$build/tools/host/zm_host" screenshot "$root/out/dry_speech_hits_binaural.png" \
    --set xpos=5.0 --set ypos=6.0 --set pointtosource=on --set dry=0.8
