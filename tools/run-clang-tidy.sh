#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy on every translation unit of
# the project (program/, support/, src/, tests/, bench/) in a configured build
# directory, in parallel. Every finding is an error: the exit status is 1 when
# there is one.
#
#   tools/run-clang-tidy.sh [BUILD_DIR]     default: build/dev
#
# The build directory must hold compile_commands.json (every configure of this
# project writes one) and should have been built once, so that generated
# files exist. CLANG_TIDY names the binary (default: clang-tidy).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${1:-build/dev}
if [[ ! -f $build/compile_commands.json ]]; then
    echo "run-clang-tidy: $build/compile_commands.json is missing; configure first, e.g." >&2
    echo "  cmake --preset dev && cmake --build --preset dev" >&2
    exit 2
fi

clang_tidy=${CLANG_TIDY:-clang-tidy}
jobs=$(nproc 2>/dev/null || echo 4)
# Only the project's own sources, not those of fetched dependencies.
pattern="^$root/(program|support|src|tests|bench)/.*\\.cpp\$"

if command -v run-clang-tidy >/dev/null 2>&1; then
    run=(run-clang-tidy -clang-tidy-binary "$(command -v "$clang_tidy")" -p "$build" -j "$jobs" -quiet "$pattern")
    if [[ -t 1 ]]; then
        exec "${run[@]}"
    fi
    # The driver always asks for colours; a log gets plain text.
    "${run[@]}" 2>&1 | sed 's/\x1b\[[0-9;]*m//g'
    exit "${PIPESTATUS[0]}"
fi

# Without the parallel driver: one file after another.
mapfile -t files < <(
    python3 - "$build/compile_commands.json" "$pattern" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
pattern = re.compile(sys.argv[2])
for name in sorted({e["file"] for e in entries}):
    if pattern.search(name):
        print(name)
PY
)
status=0
for file in "${files[@]}"; do
    "$clang_tidy" -p "$build" --quiet "$file" || status=1
done
exit $status
