#!/usr/bin/env bash
# Regenerates the acoustic validation report, docs/acoustic-report.md and its
# figures in docs/figures/, from impulse responses rendered through the host
# stand-in. Builds what it needs first (Release).
#   tools/acoustic_report.sh [BUILD_DIR]
# Set ZM_SKIP_PACKAGES=1 to skip installing the Debian packages.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

if [ "${ZM_SKIP_PACKAGES:-0}" != 1 ]; then
    "$root/tools/install_packages.sh"
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target zm_tables zm_host -j"$(nproc)"

# Debian's numpy, scipy and matplotlib are seen by /usr/bin/python3 only.
export PYTHONDONTWRITEBYTECODE=1
/usr/bin/python3 "$root/tools/acoustics/report.py" \
    --host "$build/tools/host/zm_host" \
    --generated "$build/generated" \
    --out "$root/docs"
echo "wrote $root/docs/acoustic-report.md"
