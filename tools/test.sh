#!/usr/bin/env bash
# Sets up the machine, builds everything (Release) and runs all tests.
#   tools/test.sh [BUILD_DIR] [Debug|Release|RelWithDebInfo] [CMAKE_OPTION...]
# Options after the configuration go to CMake as they are, e.g.
#   tools/test.sh build-asan Debug -DZM_SANITIZE=address,undefined
# ZM_CTEST_ARGS adds arguments to ctest (e.g. "-R Processor" to run a part).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
config="${2:-Release}"
shift $(( $# < 2 ? $# : 2 ))

if [ "${ZM_SKIP_PACKAGES:-0}" != 1 ]; then
    "$root/tools/install_packages.sh"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$config" "$@"
cmake --build "$build" -j"$(nproc)"
# shellcheck disable=SC2086 # ZM_CTEST_ARGS is split into its words on purpose
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${ZM_CTEST_ARGS:-}
