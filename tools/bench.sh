#!/bin/sh
# Builds the benchmarks in Release and prints the speed tables in one run:
#  - the engine at 44.1 and 48 kHz: the floor (the bare time-blocked bank of
#    the instruction set in use), idle, steady and worst case in us/sample
#    through the per-sample road and the block call, the block call's
#    speed-up and its ratio to the floor, HV_ZMreverb::prepare, and the
#    zita-convolver peer side by side; on an AVX-512 CPU the engine table
#    again with the bank capped at AVX2;
#  - the processor's processBlock in the three states at blocks of 64, 512
#    and 1024, the peer at the same blocks, the memory of one instance, and
#    the first blocks after waking from a pause in which the listener moved
#    (only when the plug-in is built; --no-plugin skips it);
#  - one full repaint of the plug-in window at scales 1.0 and 1.5 and of its
#    room view alone (also only with the plug-in);
#  - the instruction set chosen at run time.
#
# Usage: tools/bench.sh [--no-plugin] [--pieces] [--build-dir DIR] [--rounds N] [--seconds S]
#   --rounds N   rounds per case, the best one counts (default 5)
#   --seconds S  audio seconds per case and round (default 1)
#   --pieces     also run the Google Benchmark cases of the engine's pieces
#                (bank step, bake step, filter design, damping, weights, ...)
# The binary is the portable one (baseline x86-64 with run-time dispatch).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-speed"
plugin=ON
pieces=OFF
rounds=5
seconds=1
while [ $# -gt 0 ]; do
    case "$1" in
        --no-plugin) plugin=OFF ;;
        --pieces) pieces=ON ;;
        --build-dir) build="$2"; shift ;;
        --rounds) rounds="$2"; shift ;;
        --seconds) seconds="$2"; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_BENCH=ON \
    -DZM_BUILD_PLUGIN="$plugin" >/dev/null
targets="zm_speed zm_bench"
if [ "$plugin" = ON ]; then
    targets="$targets zm_speed_processor zm_speed_window"
fi
# shellcheck disable=SC2086
cmake --build "$build" -j4 --target $targets >/dev/null

echo "## Engine ($(uname -m), $(nproc) cores; one core used)"
echo
"$build/bench/zm_speed" --rounds "$rounds" --seconds "$seconds"
# On a CPU with AVX-512, the same table with the bank capped at AVX2.
if grep -q avx512f /proc/cpuinfo 2>/dev/null; then
    echo
    echo "## Engine, bank run kernel capped at AVX2 (ZM_SIMD_LEVEL=x86-64-v3)"
    echo
    ZM_SIMD_LEVEL=x86-64-v3 "$build/bench/zm_speed" --rounds "$rounds" --seconds "$seconds" --engine-only \
        | sed -n '/^Bank run/,$p'
fi
if [ "$plugin" = ON ]; then
    echo
    echo "## Processor"
    echo
    "$build/bench/zm_speed_processor" --rounds "$rounds" --seconds "$seconds"
    echo
    echo "## Window"
    echo
    "$build/bench/zm_speed_window" --rounds "$rounds"
fi
if [ "$pieces" = ON ]; then
    echo
    echo "## Pieces (Google Benchmark)"
    echo
    echo "Median of 3 repetitions; perSample is CPU time per sample served."
    echo
    "$build/bench/zm_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null \
        | grep -E '^Benchmark|_median'
fi
