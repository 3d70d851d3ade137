#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format; lists every file that
# clang-format would change and exits with status 1 if there is one.
#
#   tools/check-format.sh            check every tracked .cpp and .h file
#   tools/check-format.sh FILE...    check only these files
#   tools/check-format.sh --fix      rewrite the files in place instead
#
# CLANG_FORMAT names the binary (default: clang-format). The script prints
# its version, and warns when that is not the major version that CI uses
# (14, Debian 12's clang-format): .clang-format is kept with it, and another
# major version may lay out some lines differently, so that a file it lists
# may be one that CI passes.
set -euo pipefail
cd "$(dirname "$0")/.."
ci_major=14

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null; then
    echo "check-format: $clang_format is not installed (tools/install-deps.sh ci installs it)" >&2
    exit 2
fi
version=$("$clang_format" --version | sed -n 's/.*clang-format version \([0-9][0-9.]*\).*/\1/p' | head -n 1 || true)
other_version=
if [[ ${version%%.*} != "$ci_major" ]]; then
    other_version="CI uses clang-format $ci_major (Debian 12's), this is ${version:-an unknown version}"
    echo "check-format: warning: $other_version: another major version may format some lines differently;" \
        "CLANG_FORMAT=clang-format-$ci_major runs CI's" >&2
fi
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
    echo "check-format: these files do not follow .clang-format (clang-format ${version:-of an unknown version}):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "see the changes with: $clang_format --dry-run FILE; apply them with: tools/check-format.sh --fix FILE" >&2
    if [[ -n $other_version ]]; then
        echo "check-format: $other_version; where the two disagree, CI's is the one to follow" >&2
    fi
    exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format (clang-format ${version:-of an unknown version})"
