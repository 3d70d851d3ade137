#!/usr/bin/env bash
# Builds every release artifact into the folder OUT, reproducibly:
#   kirven_VERSION-1_amd64.deb, kirven_VERSION-1_arm64.deb    the Debian packages (kirven linked dynamically)
#   kirven-VERSION-Linux-x86_64.tar.gz, ...-aarch64.tar.gz    the portable archives (the static PIE, its notices)
#   kirven-VERSION-windows-x64.zip                            the Windows ZIP
#   NAME.cdx.json                                             the SBOM of each of those five (CycloneDX 1.6;
#                                                             the same file is inside it as kirven.cdx.json)
#   NAME.debug                                                the debug information of each one's binary
#   kirven-VERSION-source.tar.gz                              the source that all of them were built from
#   glibc_VERSION.dsc and the files it names                  the source of the C library that the two
#                                                             archives hold, as Debian publishes it
#   SHA256SUMS                                                the checksums of all of them
# (NAME is the artifact's name without its suffix.)
#
# The source is the last commit of a git checkout, or, in an unpacked
# source archive, the files that its SOURCE-INFO lists: copied to
# BUILD_ROOT/source/kirven, everything is built from that copy, and the
# source archive is made of it, with SOURCE-INFO (the commit, its time and
# the list of files) added; so a rebuild from the unpacked source archive,
# offline, makes the same bytes. Two runs on the same source with the same
# SOURCE_DATE_EPOCH give the same bytes, whatever the build directories,
# the umask, the time zone, the locale or the host name. SOURCE_DATE_EPOCH,
# when unset, is the time of the commit (SOURCE-INFO keeps it).
#
# A release needs a dated NEWS entry ("Version X.Y.Z (YYYY-MM-DD)"): an
# undated one ("(unreleased)") is refused, unless --snapshot asks for a
# snapshot, whose version says that it is one (X.Y.Z~snapshot).
#
# The C library's source is downloaded with `apt-get source` (it needs a
# deb-src line for the release's suite, which `tools/install-deps.sh ci`
# adds), or, with --c-library-source DIR, taken from DIR (say, the OUT of
# an earlier release): its files are checked against the .dsc's checksums
# either way.
#
# The builds go to BUILD_ROOT (default: build/release-NAME in the source
# tree, NAME being OUT's last component), each configured afresh; OUT is
# emptied of earlier artifacts first. Runs on an x86-64 Debian machine with
# what `tools/install-deps.sh ci` installs (the aarch64 cross compiler and
# the arm64 libraries, the mingw-w64 compiler, dpkg-dev, git).
#
#   tools/release.sh [--snapshot] [--c-library-source DIR] OUT [BUILD_ROOT]
set -euo pipefail
usage() {
    echo "usage: tools/release.sh [--snapshot] [--c-library-source DIR] OUT [BUILD_ROOT]" >&2
    exit 2
}
snapshot=0
c_library_source=
while [[ ${1:-} == --* ]]; do
    case $1 in
        --snapshot) snapshot=1 ;;
        --c-library-source)
            [[ -n ${2:-} ]] || usage
            c_library_source=$(cd "$2" && pwd)
            shift
            ;;
        *) usage ;;
    esac
    shift
done
[[ $# -ge 1 && $# -le 2 ]] || usage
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
# The ZIP's entry times are local times: the same in every time zone only
# when the time zone is the same.
export TZ=UTC

step "the source in $builds/source/kirven"
source=$builds/source/kirven
rm -rf "$builds/source"
mkdir -p "$source"
if [[ $(git -C "$root" rev-parse --show-toplevel 2>/dev/null) != "$root" && -f $root/SOURCE-INFO ]]; then
    # An unpacked source archive: its own record of what git gave.
    commit=$(sed -n 's/^commit //p' "$root/SOURCE-INFO")
    epoch=$(sed -n 's/^source-date-epoch //p' "$root/SOURCE-INFO")
    [[ -n $commit && -n $epoch ]] || fail "$root/SOURCE-INFO names no commit or no source-date-epoch"
    sed '1,/^files:$/d' "$root/SOURCE-INFO" >"$builds/source/files"
    while IFS= read -r file; do
        [[ -f $root/$file ]] || fail "$root lacks $file, which SOURCE-INFO lists"
        mkdir -p "$source/$(dirname "$file")"
        cp -p "$root/$file" "$source/$file"
    done <"$builds/source/files"
    cp -p "$root/SOURCE-INFO" "$source/SOURCE-INFO"
else
    commit=$(git -C "$root" rev-parse --verify -q HEAD) ||
        fail "$root is neither a git checkout with a commit nor an unpacked source archive (SOURCE-INFO)"
    epoch=$(git -C "$root" log -1 --format=%ct "$commit")
    git -C "$root" archive --format=tar "$commit" | tar -x -C "$source"
    git -C "$root" ls-tree -r --name-only "$commit" | LC_ALL=C sort >"$builds/source/files"
    {
        echo "# What tools/release.sh took from git for this source archive; a rebuild from"
        echo "# the unpacked archive takes it from here (see the README's release section)."
        echo "commit $commit"
        echo "source-date-epoch $epoch"
        echo "files:"
        cat "$builds/source/files"
    } >"$source/SOURCE-INFO"
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$epoch}
export SOURCE_DATE_EPOCH
news_top=$(grep -m1 '^Version [0-9]' "$source/NEWS")
if [[ $news_top == *"(unreleased)" ]] && ((!snapshot)); then
    fail "NEWS's entry '$news_top' has no date: a release dates it (and the Debian changelog and the manual's .Dd alike); --snapshot makes a snapshot"
fi
# The version and the date agree in NEWS, the Debian changelog and the
# manual (the check that the test release.versions_agree makes).
project=$(sed -n 's/^project(kirven VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
revision=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE \([0-9]*\))$/\1/p' "$source/cmake/install.cmake")
cmake -DVERSION="$project" -DRELEASE="$revision" -DNEWS="$source/NEWS" -DCHANGELOG="$source/packaging/deb/changelog" \
    -DMANUAL="$source/docs/kirven.1" -P "$source/cmake/check_versions.cmake" >"$builds/versions.log" 2>&1 || {
    cat "$builds/versions.log" >&2
    fail "NEWS, the Debian changelog and the manual do not agree on version $project and its date"
}
# The C library's source that was given, kept before OUT is emptied (it may
# be OUT itself).
if [[ -n $c_library_source ]]; then
    rm -rf "$builds/c-library-given"
    mkdir -p "$builds/c-library-given"
    cp "$c_library_source"/glibc_* "$builds/c-library-given/" 2>/dev/null ||
        fail "$c_library_source holds no glibc source package"
    c_library_source=$builds/c-library-given
fi
rm -f "$out"/kirven[_-]* "$out"/glibc_* "$out/SHA256SUMS"

step "Linux on $(uname -m) in $builds/linux-native (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
build_packages "$source" "$builds/linux-native"
version=$(project_version "$builds/linux-native")
collect_linux "$builds/linux-native" "$out"

step "Linux on aarch64 in $builds/linux-aarch64"
command -v aarch64-linux-gnu-g++ >/dev/null ||
    fail "no aarch64-linux-gnu-g++ (tools/install-deps.sh ci installs it and the arm64 libraries)"
build_packages "$source" "$builds/linux-aarch64" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/aarch64-linux-gnu.cmake"
collect_linux "$builds/linux-aarch64" "$out"

step "Windows in $builds/windows"
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    fail "no x86_64-w64-mingw32-g++-posix (tools/install-deps.sh ci installs it)"
rm -rf "$builds/windows"
cmake -S "$source" -B "$builds/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVEN_TESTS=OFF >"$builds/windows.log" 2>&1 || {
    cat "$builds/windows.log" >&2
    fail "configuring $builds/windows failed"
}
rm -f "$builds/windows.log"
cmake --build "$builds/windows" >/dev/null
(umask 022 && cd "$builds/windows" && cpack -G ZIP >/dev/null)
zip=kirven-$version-windows-x64
cp "$builds/windows/$zip.zip" "$out/"
cp "$builds/windows/third-party/kirven.cdx.json" "$out/$zip.cdx.json"
install -m 644 "$builds/windows/kirven.debug" "$out/$zip.debug"

step "the source archive"
make_tgz "$source" "kirven-$version" "$out/kirven-$version-source.tar.gz"

step "the C library's source"
collect_c_library_source "$out" "$builds" "$c_library_source" "$builds"/linux-*/third-party/BUILT-WITH

step "SHA256SUMS"
(cd "$out" && export LC_ALL=C && sha256sum kirven[_-]* glibc_* >SHA256SUMS)
step "built in $out:"
(cd "$out" && LC_ALL=C ls -l kirven[_-]* glibc_* SHA256SUMS)
