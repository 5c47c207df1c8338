#!/usr/bin/env bash
# Regenerates the acoustic validation report, docs/acoustic-report.md and its
# figures in docs/figures/, from impulse responses rendered through the host
# stand-in. Builds what it needs first (Release).
#   tools/acoustic_report.sh [BUILD_DIR]
# Set ZM_SKIP_PACKAGES=1 to skip installing the Debian packages.
# Set ZM_BASELINE_REV to a git revision to compare the room-acoustic section
# with that revision's tables (before and after a change of the generator): its
# sources are exported into BUILD_DIR-baseline-src and its host stand-in is
# built in BUILD_DIR-baseline.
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

baseline=()
if [ -n "${ZM_BASELINE_REV:-}" ]; then
    base_src="$build-baseline-src"
    base_build="$build-baseline"
    rev="$(git -C "$root" rev-parse --short "$ZM_BASELINE_REV")"
    rm -rf "$base_src"
    mkdir -p "$base_src"
    git -C "$root" archive "$rev" | tar -x -C "$base_src"
    cmake -S "$base_src" -B "$base_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=OFF
    cmake --build "$base_build" --target zm_tables zm_host -j"$(nproc)"
    baseline=(--baseline "$rev" "$base_build/tools/host/zm_host" "$base_build/generated")
fi

# Debian's numpy, scipy and matplotlib are seen by /usr/bin/python3 only.
export PYTHONDONTWRITEBYTECODE=1
/usr/bin/python3 "$root/tools/acoustics/report.py" \
    --host "$build/tools/host/zm_host" \
    --generated "$build/generated" \
    --out "$root/docs" "${baseline[@]}"
echo "wrote $root/docs/acoustic-report.md"
