#!/usr/bin/env bash
# Builds every release artifact into the folder OUT, reproducibly:
#   kirven_VERSION-1_amd64.deb, kirven_VERSION-1_arm64.deb    the Debian packages (kirven linked dynamically)
#   kirven-VERSION-Linux-x86_64.tar.gz, ...-aarch64.tar.gz    the portable archives (the static PIE, its notices)
#   kirven-VERSION-windows-x64.zip                            the Windows ZIP
#   kirven-VERSION-source.tar.gz                              the source, from the last commit (git archive)
#   SHA256SUMS                                                the checksums of all of them
# Two runs on the same commit with the same SOURCE_DATE_EPOCH give the same
# bytes, whatever the build directories, the umask or the time zone.
# SOURCE_DATE_EPOCH, when unset, is the time of the last commit. The builds
# go to BUILD_ROOT (default: build/release-NAME in the source tree, NAME
# being OUT's last component), each configured afresh; OUT is emptied of
# earlier artifacts first. Runs on an x86-64 Debian machine with what
# `tools/install-deps.sh ci` installs (the aarch64 cross compiler and the
# arm64 libraries, the mingw-w64 compiler, dpkg-dev, git).
#
#   tools/release.sh OUT [BUILD_ROOT]
set -euo pipefail
[[ $# -ge 1 ]] || {
    echo "usage: tools/release.sh OUT [BUILD_ROOT]" >&2
    exit 2
}
# OUT and BUILD_ROOT as the caller names them, from the caller's folder.
mkdir -p "$1"
out=$(cd "$1" && pwd)
builds=
if [[ -n ${2:-} ]]; then
    mkdir -p "$2"
    builds=$(cd "$2" && pwd)
fi
cd "$(dirname "$0")/.."
root=$PWD
name=release
# shellcheck source=tools/package-common.sh
source tools/package-common.sh
if [[ -z $builds ]]; then
    builds=$root/build/release-$(basename "$out")
    mkdir -p "$builds"
fi
set_source_date_epoch
# The ZIP's entry times are local times: the same in every time zone only
# when the time zone is the same.
export TZ=UTC
rm -f "$out"/kirven[_-]*.deb "$out"/kirven-*.tar.gz "$out"/kirven-*.zip "$out/SHA256SUMS"

step "Linux on $(uname -m) in $builds/linux-native (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
build_packages "$builds/linux-native"
cp "$builds"/linux-native/kirven_*.deb "$builds"/linux-native/kirven-*.tar.gz "$out/"
version=$(project_version "$builds/linux-native")

step "Linux on aarch64 in $builds/linux-aarch64"
command -v aarch64-linux-gnu-g++ >/dev/null ||
    fail "no aarch64-linux-gnu-g++ (tools/install-deps.sh ci installs it and the arm64 libraries)"
build_packages "$builds/linux-aarch64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
cp "$builds"/linux-aarch64/kirven_*.deb "$builds"/linux-aarch64/kirven-*.tar.gz "$out/"

step "Windows in $builds/windows"
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    fail "no x86_64-w64-mingw32-g++-posix (tools/install-deps.sh ci installs it)"
rm -rf "$builds/windows"
cmake -S "$root" -B "$builds/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVEN_TESTS=OFF >"$builds/windows.log" 2>&1 || {
    cat "$builds/windows.log" >&2
    fail "configuring $builds/windows failed"
}
rm -f "$builds/windows.log"
cmake --build "$builds/windows" >/dev/null
(umask 022 && cd "$builds/windows" && cpack -G ZIP >/dev/null)
cp "$builds"/windows/kirven-*.zip "$out/"

step "the source archive"
git -C "$root" rev-parse --verify -q HEAD >/dev/null || fail "$root is not a git checkout with a commit"
git -C "$root" -c tar.tar.gz.command='gzip -9n' archive --format=tar.gz --prefix="kirven-$version/" \
    -o "$out/kirven-$version-source.tar.gz" HEAD

step "SHA256SUMS"
(cd "$out" && export LC_ALL=C && sha256sum kirven[_-]* >SHA256SUMS)
step "built in $out:"
(cd "$out" && LC_ALL=C ls -l kirven[_-]* SHA256SUMS)
