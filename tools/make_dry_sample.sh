#!/usr/bin/env bash
# Makes the bundled dry sample samples/dry_speech_hits.wav: a few percussive
# hits and a spoken phrase, mono, 44.1 kHz, 16 bit, with no room in it, so
# that the hall the plug-in adds is all one hears. The whole is set to a
# peak of -9 dBFS, as dry speech sits in a mix: the hall adds several dB of
# energy, and at this level the default render stays below full scale.
# Needs espeak-ng and sox.
#   tools/make_dry_sample.sh [OUT.wav]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/samples/dry_speech_hits.wav}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fmt=(-r 44100 -c 1 -b 16)

espeak-ng -v en-gb -s 140 -w "$tmp/voice.wav" \
    "Welcome to the hall."
sox -R "$tmp/voice.wav" "${fmt[@]}" "$tmp/speech.wav" norm -3

# Short hits with a fast decay: a plucked string, a noise snap and a low thump.
sox -R -n "${fmt[@]}" "$tmp/pluck.wav" synth 0.7 pluck A3 fade l 0.002 0.7 0.65 norm -4
sox -R -n "${fmt[@]}" "$tmp/snap.wav" synth 0.2 whitenoise fade l 0.001 0.2 0.19 norm -6
sox -R -n "${fmt[@]}" "$tmp/thump.wav" synth 0.4 sine 90:45 fade l 0.003 0.4 0.37 norm -4
sox -R -n "${fmt[@]}" "$tmp/gap.wav" trim 0 0.45
sox -R -n "${fmt[@]}" "$tmp/end.wav" trim 0 0.3

mkdir -p "$(dirname "$out")"
sox -R "$tmp/pluck.wav" "$tmp/gap.wav" "$tmp/snap.wav" "$tmp/gap.wav" "$tmp/thump.wav" \
    "$tmp/gap.wav" "$tmp/speech.wav" "$tmp/gap.wav" "$tmp/snap.wav" "$tmp/end.wav" \
    "${fmt[@]}" "$out" norm -9
echo "wrote $out ($(soxi -D "$out") s)"
