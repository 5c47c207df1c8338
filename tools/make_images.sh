#!/usr/bin/env bash
# Regenerates the header photograph and the about overlay's logo
# (resources/images/hall.png and logo.png), or writes them into the folder given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/resources/images}"
exec /usr/bin/python3 -B "$root/tools/images/make_images.py" "$out"
