#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy on every translation unit of
# the project (program/, support/, src/, tests/, bench/), in parallel: those
# of the Linux build, the benchmark's included, and those of the Windows
# build (the Win32 platform layer and tests/win32), which clang reads as
# mingw-w64 code with the cross compiler's headers. Every finding is an
# error: the exit status is 1 when there is one.
#
#   tools/run-clang-tidy.sh [-j N] [--no-windows] [BUILD_DIR]     default: build/dev
#
# BUILD_DIR is a configured Linux build (every configure of this project
# writes compile_commands.json). Its compile database is used, and that of
# two build directories that the script configures itself (nothing is
# built): BUILD_DIR/tidy-bench (the benchmark on), and build/tidy-windows
# (cmake/mingw-w64.cmake). The Windows part needs the mingw-w64 compiler
# (g++-mingw-w64-x86-64-posix, in tools/install-deps.sh ci); without it the
# script stops and says so, and --no-windows leaves that part out (CI runs
# it). -j N, or the environment's JOBS, runs N clang-tidy processes at a
# time (default: the machine's cores; with run-clang-tidy, which comes with
# Debian's clang-tidy, else one file after another). CLANG_TIDY names the
# binary (default: clang-tidy); it prints its version, and warns when that
# is not the major version that CI uses (14, Debian 12's clang-tidy), whose
# checks .clang-tidy is kept clean with: another version has other checks
# and may find other things.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
ci_major=14

usage() {
    echo "usage: tools/run-clang-tidy.sh [-j N] [--no-windows] [BUILD_DIR]" >&2
    exit 2
}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
windows_part=1
build=
while (($# > 0)); do
    case $1 in
        -j)
            (($# > 1)) || usage
            jobs=$2
            shift 2
            ;;
        -j*)
            jobs=${1#-j}
            shift
            ;;
        --no-windows)
            windows_part=0
            shift
            ;;
        -*) usage ;;
        *)
            [[ -z $build ]] || usage
            build=$1
            shift
            ;;
    esac
done
build=${build:-build/dev}
if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "run-clang-tidy: the job count must be a positive number, not '$jobs'" >&2
    exit 2
fi
if [[ ! -f $build/compile_commands.json ]]; then
    echo "run-clang-tidy: $build/compile_commands.json is missing; configure first, e.g." >&2
    echo "  cmake --preset dev && cmake --build --preset dev" >&2
    exit 2
fi
clang_tidy=${CLANG_TIDY:-clang-tidy}
if ! command -v "$clang_tidy" >/dev/null; then
    echo "run-clang-tidy: $clang_tidy is not installed (tools/install-deps.sh ci installs it)" >&2
    exit 2
fi
version=$("$clang_tidy" --version | sed -n 's/.*LLVM version \([0-9][0-9.]*\).*/\1/p' | head -n 1 || true)
echo "run-clang-tidy: $clang_tidy ${version:-of an unknown version}, $jobs at a time"
if [[ ${version%%.*} != "$ci_major" ]]; then
    echo "run-clang-tidy: warning: CI uses clang-tidy $ci_major (Debian 12's), this is ${version:-an unknown version}:" \
        "another major version has other checks, and what it finds may differ from CI's;" \
        "CLANG_TIDY=clang-tidy-$ci_major runs CI's" >&2
fi
mingw=x86_64-w64-mingw32
mingw_cxx=$mingw-g++-posix
if ((windows_part)) && ! command -v "$mingw_cxx" >/dev/null; then
    echo "run-clang-tidy: $mingw_cxx is missing (tools/install-deps.sh ci installs it); the Windows sources need it." >&2
    echo "  tools/run-clang-tidy.sh --no-windows leaves them out (CI checks them)" >&2
    exit 2
fi

# The benchmark's helpers are built only on request: a database with them.
bench=$build/tidy-bench
cmake -S "$root" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIRVEN_WERROR=ON -DKIRVEN_BENCH=ON \
    -DCMAKE_CXX_COMPILER="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")" >"$bench.log" 2>&1 ||
    {
        cat "$bench.log" >&2
        exit 2
    }
rm -f "$bench.log"
windows=build/tidy-windows
windows_args=()
if ((windows_part)); then
    cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Debug -DKIRVEN_WERROR=ON >"$windows.log" 2>&1 ||
        {
            cat "$windows.log" >&2
            exit 2
        }
    rm -f "$windows.log"

    # clang as a mingw-w64 compiler: its target, and the cross compiler's C++
    # and system headers (not GCC's own intrinsics, for which clang has its own).
    windows_args=("--target=$mingw")
    while read -r dir; do
        case $dir in
            */include | */include-fixed) [[ $dir == */$mingw/include ]] && windows_args+=("-isystem$dir") ;;
            *) windows_args+=("-isystem$dir") ;;
        esac
    done < <("$mingw_cxx" -v -E -x c++ - </dev/null 2>&1 |
        sed -n '/#include <...> search starts here/,/End of search list/{/^ /s/^ //p}' |
        while read -r dir; do realpath -m "$dir"; done)
fi

# Only the project's own sources, not those of fetched dependencies. The
# Linux build's own files come from BUILD_DIR, the benchmark's from its
# database, the Windows build's every file.
pattern="^$root/(program|support|src|tests|bench)/.*\\.cpp\$"
bench_pattern="^$root/bench/.*\\.cpp\$"

status=0
tidy() { # tidy DATABASE-DIR PATTERN [EXTRA-ARGUMENT...]
    local database=$1 files_pattern=$2
    shift 2
    local extra=()
    for argument in "$@"; do extra+=("-extra-arg=$argument"); done
    if command -v run-clang-tidy >/dev/null 2>&1; then
        run-clang-tidy -clang-tidy-binary "$(command -v "$clang_tidy")" -p "$database" -j "$jobs" -quiet \
            "${extra[@]}" "$files_pattern" 2>&1 | sed 's/\x1b\[[0-9;]*m//g'
        return "${PIPESTATUS[0]}"
    fi
    # Without the parallel driver: one file after another.
    local files file result=0
    mapfile -t files < <(
        python3 - "$database/compile_commands.json" "$files_pattern" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
pattern = re.compile(sys.argv[2])
for name in sorted({e["file"] for e in entries}):
    if pattern.search(name):
        print(name)
PY
    )
    for file in "${files[@]}"; do
        "$clang_tidy" -p "$database" --quiet "${extra[@]/#-extra-arg=/--extra-arg=}" "$file" || result=1
    done
    return $result
}
echo "run-clang-tidy: the Linux build ($build)"
tidy "$build" "$pattern" || status=1
echo "run-clang-tidy: the benchmark ($bench)"
tidy "$bench" "$bench_pattern" || status=1
if ((windows_part)); then
    echo "run-clang-tidy: the Windows build ($windows)"
    tidy "$windows" "$pattern" "${windows_args[@]}" || status=1
else
    echo "run-clang-tidy: the Windows build left out (--no-windows)"
fi
if ((status)); then
    echo "run-clang-tidy: findings above (lines with warning: or error:)" >&2
else
    echo "run-clang-tidy: no findings"
fi
exit $status
