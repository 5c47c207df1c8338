#!/bin/sh
# The engine now against the engine of an earlier revision: the earlier
# revision's speed table (its per-sample engine) and today's block call are
# built in Release and run in turn, round after round, so that both see the
# same machine; the best round of each case counts. The default revision is
# the last one before the block call (the engine rendered sample by sample).
# On a CPU with AVX-512, today's engine runs a second time capped at AVX2
# (ZM_SIMD_LEVEL=x86-64-v3: the bank run and the filter design).
#
# Usage: tools/bench_against.sh [--revision REV] [--rounds N] [--seconds S]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
revision=e2b132f
rounds=5
seconds=1
while [ $# -gt 0 ]; do
    case "$1" in
        --revision) revision="$2"; shift ;;
        --rounds) rounds="$2"; shift ;;
        --seconds) seconds="$2"; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

build_speed_table() # SOURCE BUILD
{
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_BENCH=ON -DZM_BUILD_PLUGIN=OFF >/dev/null
    cmake --build "$2" -j4 --target zm_speed >/dev/null
}

commit=$(git -C "$here" rev-parse --short "$revision^{commit}")
earlier_source="$here/build-against/$commit/source"
if [ ! -d "$earlier_source" ]; then
    mkdir -p "$earlier_source"
    git -C "$here" archive "$commit" | tar -x -C "$earlier_source"
fi
build_speed_table "$earlier_source" "$here/build-against/$commit/build"
build_speed_table "$here" "$here/build-speed"
earlier="$here/build-against/$commit/build/bench/zm_speed"
now="$here/build-speed/bench/zm_speed"

avx512=no
grep -q avx512f /proc/cpuinfo 2>/dev/null && avx512=yes

# Rows "rate|case|us/sample" of one round: the earlier table has the time in
# its third column, today's has the block call's in its fourth.
rows() # COLUMN
{
    awk -F'|' -v column="$1" '
        $3 ~ /^ (steady|worst case) $/ { gsub(/ /, "", $2); sub(/^ /, "", $3); sub(/ $/, "", $3);
                                         gsub(/ /, "", $(column + 1)); print $2 "|" $3 "|" $(column + 1) }'
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
i=0
while [ "$i" -lt "$rounds" ]; do
    "$earlier" --rounds 1 --seconds "$seconds" | rows 3 | sed 's/^/earlier|/' >>"$log"
    "$now" --rounds 1 --seconds "$seconds" --engine-only | rows 4 | sed 's/^/now|/' >>"$log"
    if [ "$avx512" = yes ]; then
        ZM_SIMD_LEVEL=x86-64-v3 "$now" --rounds 1 --seconds "$seconds" --engine-only | rows 4 \
            | sed 's/^/avx2|/' >>"$log"
    fi
    i=$((i + 1))
done

echo "## The engine against revision $commit (per-sample engine), best of $rounds rounds in turn"
echo
if [ "$avx512" = yes ]; then
    echo "| rate | case | $commit: us/sample | now, block: us/sample | speed-up | now, capped at AVX2: us/sample | speed-up |"
    echo "|---|---|---:|---:|---:|---:|---:|"
else
    echo "| rate | case | $commit: us/sample | now, block: us/sample | speed-up |"
    echo "|---|---|---:|---:|---:|"
fi
awk -F'|' -v avx512="$avx512" '
    { key = $2 "|" $3
      if (!(key in seen)) { seen[key] = 1; order[++n] = key }
      if (!((($1) "|" key) in best) || $4 < best[$1 "|" key]) best[$1 "|" key] = $4 }
    END {
        for (i = 1; i <= n; ++i) {
            split(order[i], part, "|")
            e = best["earlier|" order[i]]; b = best["now|" order[i]]
            line = sprintf("| %s | %s | %.3f | %.3f | %.2fx |", part[1], part[2], e, b, e / b)
            if (avx512 == "yes") { a = best["avx2|" order[i]]; line = line sprintf(" %.3f | %.2fx |", a, e / a) }
            print line
        }
    }' "$log" | sed 's/kHz/ kHz/'
