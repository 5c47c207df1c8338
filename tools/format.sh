#!/usr/bin/env bash
# Formats our C++ sources with clang-format and the repository's .clang-format.
#   tools/format.sh [--check] [PATH...]
# Without paths it takes every C++ file git tracks; paths narrow it to files or
# folders. --check changes nothing: it lists the files that depart from the
# style (with clang-format's diagnostics) and fails if there are any.
# CLANG_FORMAT names another binary (default: clang-format, Debian 12's 14).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
clang_format="${CLANG_FORMAT:-clang-format}"

if ! command -v "$clang_format" >/dev/null; then
    echo "$clang_format not found (Debian: apt-get install clang-format)" >&2
    exit 2
fi

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi

mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- "$@" \
    | grep -zE '\.(c|cc|cpp|h|hpp)$' || true)
if [ "${#files[@]}" -eq 0 ]; then
    exit 0
fi

if [ "$check" = 1 ]; then
    status=0
    for file in "${files[@]}"; do
        if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
            echo "not formatted: $file"
            status=1
        fi
    done
    if [ "$status" != 0 ]; then
        echo "run tools/format.sh to format them" >&2
    fi
    exit "$status"
fi

printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$clang_format" --style=file -i
