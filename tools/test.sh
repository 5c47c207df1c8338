#!/usr/bin/env bash
# Sets up the machine, builds everything (Release) and runs all tests.
#   tools/test.sh [BUILD_DIR] [Debug|Release]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
config="${2:-Release}"

if [ "${ZM_SKIP_PACKAGES:-0}" != 1 ]; then
    "$root/tools/install_packages.sh"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$config"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure
