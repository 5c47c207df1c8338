#!/usr/bin/env bash
# Removes what `cmake --install` wrote, as listed in the build folder's
# install_manifest.txt, then the folders of ours that this leaves empty (the
# bundles, the preset and licence folders); shared folders such as lib/vst3
# stay. Run it as root (or with sudo) for a system-wide install.
#   tools/uninstall.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
manifest="${1:-$root/build}/install_manifest.txt"
if [ ! -f "$manifest" ]; then
    echo "no $manifest: nothing was installed from this build folder" >&2
    exit 1
fi

while IFS= read -r file || [ -n "$file" ]; do
    rm -f -- "${DESTDIR:-}$file"
    dir="$(dirname -- "${DESTDIR:-}$file")"
    # Up through our own folders only, while they are empty.
    while [[ "$dir" == *"ZM Spatial Reverb"* || "$dir" == *Halvane* || "$dir" == *zm-spatial-reverb* ]] \
        && rmdir -- "$dir" 2> /dev/null; do
        dir="$(dirname -- "$dir")"
    done
done < "$manifest"
echo "removed the files listed in $manifest"
