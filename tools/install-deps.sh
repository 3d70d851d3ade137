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
#                                  picture tools for tools/screen-pictures.sh; a deb-src
#                                  line beside each deb line of the system's sources, for
#                                  the C library's source that tools/release.sh publishes;
#                                  npm, for the SBOM's validator)
#
# Prints nothing and exits 0 when everything is there. On a system without
# dpkg it lists what the task needs and exits 0, leaving the rest to CMake.
set -euo pipefail

build_packages=(cmake ninja-build g++ libc6-dev libncurses-dev gzip)
test_packages=(libgtest-dev tmux strace gdb valgrind util-linux procps ncurses-term mandoc man-db
    xvfb xterm xfonts-base kitty xdotool libglx-mesa0 libgl1-mesa-dri)
ci_packages=(clang libclang-rt-dev clang-format clang-tidy shellcheck shfmt g++-mingw-w64-x86-64-posix googletest libbenchmark-dev dpkg-dev
    file lintian git g++-aarch64-linux-gnu libc6-dev:arm64 libstdc++6:arm64 libncurses-dev:arm64
    x11-apps netpbm unzip)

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

# The source lines that tools/release.sh needs to fetch the C library's
# source (apt-get source): whether the system has any.
has_source_lines() {
    grep -Eqs '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources
}
need_source_lines=0
if [[ $1 == ci ]]; then
    has_source_lines || need_source_lines=1
    command -v npm >/dev/null || wanted+=(npm)
fi

missing=()
for package in "${wanted[@]}"; do
    if [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null) != ii* ]]; then
        missing+=("$package")
    fi
done
((${#missing[@]} == 0 && !need_source_lines)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
    if ((need_source_lines)); then
        echo "install-deps: the package sources have no deb-src line (apt-get source needs one)" >&2
    fi
    ((${#missing[@]} == 0)) && {
        echo "install-deps: add them with: sudo $0 ${1}" >&2
        exit 1
    }
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: install them with: sudo $0 ${1}" >&2
    echo "install-deps: or: sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

if ((need_source_lines)); then
    # deb-src beside each deb source: the deb822 files' stanzas with
    # deb-src as their type, in a file of their own; the one-line lists' deb
    # lines as deb-src lines.
    echo "install-deps: adding deb-src lines (/etc/apt/sources.list.d/kirven-deb-src.*)"
    for list in /etc/apt/sources.list.d/*.sources; do
        [[ -f $list && $list != */kirven-deb-src.sources ]] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
            /(^|\n)Types: *deb *(\n|$)/ { sub(/Types: *deb */, "Types: deb-src"); print }' "$list"
    done >/etc/apt/sources.list.d/kirven-deb-src.sources
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [[ -f $list ]]; then
            sed -n 's/^deb \(.*\)/deb-src \1/p' "$list"
        fi
    done >/etc/apt/sources.list.d/kirven-deb-src.list
fi
((${#missing[@]} == 0)) || echo "install-deps: installing ${missing[*]}"
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
((${#missing[@]} == 0)) || apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
