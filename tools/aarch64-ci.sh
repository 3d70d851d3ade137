#!/usr/bin/env bash
# Linux on 64-bit ARM in CI: installs Debian's cross compiler, the arm64
# packages of the libraries (dpkg --add-architecture arm64) and qemu's user
# emulation; cross-builds the release configuration and runs every test under
# qemu-aarch64 (`cmake --workflow --preset aarch64`: the unit tests and the
# black-box and terminal tests of the real arm64 binary); then builds the
# arm64 Debian package and archive, checks the package with lintian and runs
# both packaged binaries (the dynamic one of the package, the static one of
# the archive) under qemu. That both are reproducible, tools/package-check.sh
# checks (tools/release.sh builds them). Needs root for the installs.
#
#   tools/aarch64-ci.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
name=aarch64-ci
# shellcheck source=tools/package-common.sh
source tools/package-common.sh

packages=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libc6-dev:arm64 libstdc++6:arm64 libncurses-dev:arm64 libgtest-dev:arm64 perl-base
    lintian dpkg-dev)
missing=()
for package in "${packages[@]}"; do
    if [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null) != ii* ]]; then
        missing+=("$package")
    fi
done
if ((${#missing[@]} > 0)); then
    [[ $(id -u) -eq 0 ]] || fail "missing packages: ${missing[*]} (install them as root, after dpkg --add-architecture arm64)"
    step "installing ${missing[*]}"
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# What the tests themselves start on the build machine.
tools/install-deps.sh test

# 8 tests at a time unless CTEST_PARALLEL_LEVEL says otherwise (the test
# presets leave the number to it).
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-8}
step "cross-building and testing under qemu-aarch64"
cmake --workflow --preset aarch64

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake")
build=build/aarch64-package
step "building the arm64 packages in $build (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
build_packages "$root" "$build" "${toolchain[@]}"
debs=("$build"/kirven_*_arm64.deb)
archives=("$build"/kirven-*-Linux-aarch64.tar.gz)
[[ -f ${debs[0]} ]] || fail "cpack made no arm64 Debian package"
[[ -f ${archives[0]} ]] || fail "cpack made no aarch64 archive"
[[ $(dpkg-deb -f "${debs[0]}" Architecture) == arm64 ]] || fail "${debs[0]} is not for arm64"
version=$(project_version "$build")

step "lintian"
check_lintian "${debs[0]}"
check_debian_depends "${debs[0]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step "the packaged binaries under qemu-aarch64"
dpkg-deb -x "${debs[0]}" "$work/deb"
LC_ALL=C readelf -h "$work/deb/usr/bin/kirven" | grep -q 'AArch64' || fail "the packaged kirven is not an AArch64 binary"
check_dynamic "$work/deb/usr/bin/kirven"
# The dynamic one finds its loader and libraries in the arm64 packages' directories.
check_run "$work" "$version" qemu-aarch64 "$work/deb/usr/bin/kirven"
unpacked=$(check_archive "${archives[0]}" "$work/archive")
check_self_contained "$unpacked"
check_run "$work" "$version" qemu-aarch64 "$unpacked"

step "built ${debs[0]} and ${archives[0]}; all checks passed"
