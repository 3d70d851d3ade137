#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format; lists every file that
# clang-format would change and exits with status 1 if there is one.
#
#   tools/check-format.sh            check every tracked .cpp and .h file
#   tools/check-format.sh FILE...    check only these files
#   tools/check-format.sh --fix      rewrite the files in place instead
#
# CLANG_FORMAT names the binary (default: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format}
fix=0
if [[ ${1:-} == --fix ]]; then
    fix=1
    shift
fi

if (($# > 0)); then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi
if ((${#files[@]} == 0)); then
    echo "check-format: no files" >&2
    exit 0
fi

if ((fix)); then
    "$clang_format" -i -- "${files[@]}"
    exit 0
fi

unformatted=()
for file in "${files[@]}"; do
    if ! "$clang_format" --dry-run --Werror -- "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done

if ((${#unformatted[@]} > 0)); then
    echo "check-format: these files do not follow .clang-format:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "see the changes with: $clang_format --dry-run FILE; apply them with: tools/check-format.sh --fix FILE" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
