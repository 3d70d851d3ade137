#!/usr/bin/env bash
# The Windows build in CI: installs the cross compiler, GoogleTest's sources
# and wine, initialises the wine prefix once (so that tests may start wine in
# parallel), then configures, builds and tests kirven.exe under wine with
# `cmake --workflow --preset windows`. Run after the Linux build (build/dev):
# its kirven, built here if it is missing, is passed as the reference for the
# byte-for-byte comparison. Then the
# release: `cmake --workflow --preset windows-release` builds it and makes
# the ZIP, which is unpacked in a fresh folder and its kirven.exe run there.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
    [[ ! -d /usr/src/googletest ]]; then
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
        g++-mingw-w64-x86-64-posix googletest wine wine64 tmux util-linux procps >/dev/null
fi

export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}
wineboot --init
wineserver --wait

# The Linux build that kirven.exe is compared with, built here when it is
# not there yet, and named to the windows build (without it the comparison
# skips and says so).
if [[ ! -x build/dev/kirven ]]; then
    cmake --preset dev >/dev/null
    cmake --build --preset dev --target kirven
fi
cmake --preset windows -DKIRVEN_LINUX_BINARY="$PWD/build/dev/kirven" >/dev/null

# 8 tests at a time unless CTEST_PARALLEL_LEVEL says otherwise (the test
# presets leave the number to it).
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-8}
cmake --workflow --preset windows

# The release ZIP, unpacked and used as a Windows user would.
cmake --workflow --preset windows-release
zips=(build/windows-release/kirven-*-windows-x64.zip)
bash tests/win32/package_test.sh "${zips[-1]}"
