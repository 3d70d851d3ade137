#!/usr/bin/env bash
# Installs the Debian or Ubuntu packages that a task needs, or, without
# root, names the missing ones and exits 1.
#
#   tools/install-deps.sh build    build the program (cmake, ninja, g++, the ncurses library)
#   tools/install-deps.sh test     build it and run every test of `cmake --workflow --preset dev`
#                                  (real terminal emulators, xterm and kitty, on Xvfb among them)
#   tools/install-deps.sh ci       also the sanitizer build and the fuzz target (clang and its
#                                  run-time libraries), the style checks, the benchmark
#                                  and the package checks of .ci/run (the mingw-w64 compiler
#                                  for clang-tidy on the Windows sources; the aarch64 cross
#                                  compiler and the arm64 libraries, after dpkg
#                                  --add-architecture arm64, for tools/release.sh; the
#                                  picture tools for tools/screen-pictures.sh)
#
# Prints nothing and exits 0 when everything is there. On a system without
# dpkg it lists what the task needs and exits 0, leaving the rest to CMake.
set -euo pipefail

build_packages=(cmake ninja-build g++ libc6-dev libncurses-dev gzip)
test_packages=(libgtest-dev tmux strace gdb valgrind util-linux procps ncurses-term mandoc man-db
    xvfb xterm xfonts-base kitty xdotool libglx-mesa0 libgl1-mesa-dri)
ci_packages=(clang libclang-rt-dev clang-format clang-tidy shellcheck shfmt g++-mingw-w64-x86-64-posix googletest libbenchmark-dev dpkg-dev
    file lintian git g++-aarch64-linux-gnu libc6-dev:arm64 libstdc++6:arm64 libncurses-dev:arm64
    x11-apps netpbm)

case ${1:-} in
    build) wanted=("${build_packages[@]}") ;;
    test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
    ci) wanted=("${build_packages[@]}" "${test_packages[@]}" "${ci_packages[@]}") ;;
    *)
        echo "usage: $0 build|test|ci" >&2
        exit 2
        ;;
esac

if ! command -v dpkg-query >/dev/null; then
    echo "install-deps: not a Debian or Ubuntu system; install your system's packages for: ${wanted[*]}" >&2
    exit 0
fi

missing=()
for package in "${wanted[@]}"; do
    if [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null) != ii* ]]; then
        missing+=("$package")
    fi
done
((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: install them with: sudo $0 ${1}" >&2
    echo "install-deps: or: sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
