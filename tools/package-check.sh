#!/usr/bin/env bash
# Builds every release artifact with tools/release.sh, then unpacks the
# source archive it made and builds them all again from that, offline (no
# network), in other build directories, under an ordinary user's umask
# (002), in another time zone (UTC+12, written so that it needs no tzdata),
# another locale and another host name, and checks that both give the same
# bytes and that SHA256SUMS holds. Checks the source archive's and the
# portable archives' entries (modes, owner, the top folder); the C library's
# source (the version that BUILT-WITH names); every SBOM with the CycloneDX
# validator, and that each is the one inside its artifact and names its
# binary's checksum; every debug file against its binary (gdb finds the
# binary's lines in it); both Debian packages with lintian (no error and no
# warning, no override), their Depends and Multi-Arch; the portable
# archive's files and notices, and runs its static binary; installs the
# amd64 package with dpkg, runs the installed (dynamic) kirven in a fresh
# directory, checks its libraries and hardening, its --version and its
# manual page, and removes and purges the package again. Needs root (dpkg
# -i, unshare) and what `tools/install-deps.sh ci` installs.
#
#   tools/package-check.sh [BUILD_DIR]     default: build/package
#
# The artifacts go to BUILD_DIR/out (and BUILD_DIR/again); a NEWS entry
# that is not dated yet makes them a snapshot (tools/release.sh --snapshot).
# Exits with status 0 when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
name="package-check"
build=${1:-build/package}
mkdir -p "$build"
build=$(cd "$build" && pwd)
# shellcheck source=tools/package-common.sh
source tools/package-common.sh

if [[ $(id -u) -ne 0 ]]; then
    echo "package-check: needs root to install the package with dpkg -i" >&2
    exit 77
fi
if dpkg-query -W -f='${Status}' kirven 2>/dev/null | grep -q 'ok installed'; then
    fail "a kirven package is installed already; remove it first (dpkg -r kirven)"
fi
kind=()
if grep -m1 '^Version [0-9]' NEWS | grep -q '(unreleased)$'; then
    kind=(--snapshot)
fi

step "the release artifacts in $build/out"
tools/release.sh "${kind[@]}" "$build/out" "$build/one"
version=$(project_version "$build/one/linux-native")
deb=$(echo "$build"/out/kirven_"$version"-*_amd64.deb)
archive=$build/out/kirven-$version-Linux-x86_64.tar.gz
source_archive=$build/out/kirven-$version-source.tar.gz
artifacts=("$deb" "$archive" "$(echo "$build"/out/kirven_"$version"-*_arm64.deb)")
artifacts+=("$build/out/kirven-$version-Linux-aarch64.tar.gz" "$build/out/kirven-$version-windows-x64.zip")
for made in "${artifacts[@]}" "$source_archive"; do
    [[ -f $made ]] || fail "release.sh made no $made"
done

step "again from the unpacked source archive, offline, under umask 002, UTC+12, another locale and host name"
rm -rf "$build/unpacked" "$build/again" "$build/two"
mkdir -p "$build/unpacked"
tar -xzf "$source_archive" -C "$build/unpacked"
[[ ! -e $build/unpacked/kirven-$version/.git ]] || fail "the source archive holds .git"
unshare --net --uts sh -c 'hostname kirven-rebuild && umask 002 && TZ=NZST-12 LC_ALL=C.UTF-8 exec "$@"' sh \
    "$build/unpacked/kirven-$version/tools/release.sh" "${kind[@]}" --c-library-source "$build/out" \
    "$build/again" "$build/two"

step "reproducible: the same bytes from both"
check_reproducible "$build/out" "$build/again"
(cd "$build/out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the artifacts"
listed=$(cut -d' ' -f3 "$build/out/SHA256SUMS" | LC_ALL=C sort)
present=$(cd "$build/out" && LC_ALL=C ls kirven[_-]* glibc_*)
[[ $listed == "$present" ]] || fail "SHA256SUMS lists '$listed', the release holds '$present'"

step "the source archive"
check_tgz_entries "$source_archive" "kirven-$version"
sources=$(tar -tzf "$source_archive")
for file in CMakeLists.txt LICENSE NEWS SOURCE-INFO tools/release.sh; do
    grep -qx "kirven-$version/$file" <<<"$sources" || fail "the source archive lacks $file"
done
[[ $(sed -n 's/^commit //p' "$build/unpacked/kirven-$version/SOURCE-INFO") == $(git rev-parse HEAD) ]] ||
    fail "the source archive's SOURCE-INFO does not name the last commit"

step "the C library's source"
for record in "$build"/one/linux-*/third-party/BUILT-WITH; do
    glibc=$(sed -n 's/.*; source glibc \([^ ]*\)$/\1/p' "$record" | head -n 1)
    dsc=$build/out/glibc_${glibc#*:}.dsc
    [[ -f $dsc ]] || fail "no glibc_${glibc#*:}.dsc beside the archive whose BUILT-WITH names glibc $glibc"
    [[ $(sed -n 's/^Version: //p' "$dsc") == "$glibc" ]] || fail "$dsc is not of version $glibc"
    grep -q "^ [0-9a-f]\{64\} [0-9]* glibc_[^ ]*\.orig\.tar\.[a-z]*$" "$dsc" || fail "$dsc lists no upstream source"
    # Each file that the .dsc lists is beside it, as the .dsc gives it.
    sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc" | awk '{print $1 "  " $3}' |
        (cd "$build/out" && sha256sum --quiet -c -) || fail "the files that $dsc lists are not all beside it"
done

step "the SBOMs"
sboms=()
for made in "${artifacts[@]}"; do
    base=${made%.deb}
    base=${base%.tar.gz}
    base=${base%.zip}
    [[ -f $base.cdx.json && -f $base.debug ]] || fail "no $base.cdx.json or no $base.debug beside $made"
    sboms+=("$base.cdx.json")
done
tools/check-sbom.sh --build "$build" "${sboms[@]}"

work=$(mktemp -d)
installed=0
cleanup() {
    if ((installed)); then
        dpkg -P kirven >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "each artifact's SBOM and debug information against its binary"
for made in "${artifacts[@]}"; do
    base=${made%.deb}
    base=${base%.tar.gz}
    base=${base%.zip}
    inside=$work/inside/${base##*/}
    mkdir -p "$inside"
    case $made in
        *.deb)
            dpkg-deb -x "$made" "$inside"
            binary=$inside/usr/bin/kirven sbom=$inside/usr/share/doc/kirven/kirven.cdx.json
            ;;
        *.tar.gz)
            tar -xzf "$made" -C "$inside"
            binary=$(echo "$inside"/*/bin/kirven) sbom=$(echo "$inside"/*/share/doc/kirven/kirven.cdx.json)
            ;;
        *.zip)
            (cd "$inside" && unzip -q "$made")
            binary=$(echo "$inside"/*/kirven.exe) sbom=$(echo "$inside"/*/kirven.cdx.json)
            ;;
    esac
    cmp -s "$sbom" "$base.cdx.json" || fail "${base##*/}.cdx.json is not the SBOM inside $made"
    grep -q "\"content\" : \"$(sha256sum <"$binary" | cut -d' ' -f1)\"" "$sbom" ||
        fail "the SBOM of $made does not name its binary's checksum"
    # gdb finds the binary's lines in its debug file, beside it under the
    # name that the binary's debug link gives.
    cp "$base.debug" "$(dirname "$binary")/kirven.debug"
    gdb -batch -ex 'info line main' "$binary" 2>&1 | grep -q '^Line [0-9]* of "./src/main.cpp"' ||
        fail "gdb finds no lines of $binary in ${base##*/}.debug: $(gdb -batch -ex 'info line main' "$binary" 2>&1)"
    if [[ $made != *.zip ]]; then
        build_id=$(LC_ALL=C readelf -n "$binary" | sed -n 's/.*Build ID: //p')
        [[ -n $build_id && $(LC_ALL=C readelf -n "$base.debug" 2>/dev/null | sed -n 's/.*Build ID: //p') == "$build_id" ]] ||
            fail "${base##*/}.debug does not carry the build-id of $made's binary"
    fi
done
grep -q '"purl" : "pkg:deb/debian/libc6-dev@' "$build/out/kirven-$version-Linux-x86_64.cdx.json" ||
    fail "the archive's SBOM names no C library"

step "lintian, Depends, Multi-Arch"
for package in "$build"/out/kirven_*.deb; do
    check_lintian "$package"
    check_debian_depends "$package"
    [[ $(dpkg-deb -f "$package" Multi-Arch) == foreign ]] || fail "$package is not Multi-Arch: foreign"
    contents=$(dpkg-deb -c "$package")
    grep -q ' ./usr/share/doc/kirven/README.md.gz$' <<<"$contents" || fail "$package has no README.md.gz"
    ! grep -q ' ./usr/share/doc/kirven/README.md$' <<<"$contents" || fail "$package has an uncompressed README.md"
done

step "the archive"
unpacked=$(check_archive "$archive" "$work/archive")
check_self_contained "$unpacked"
check_run "$work" "$version" "$unpacked"
"$unpacked" --version | grep -q '^Built in: the GNU C Library [0-9]' || fail "the static kirven's --version names no C library"

step "installing"
# Minimal system images exclude manual pages and documents from packages;
# this package's own are included again so that they can be checked.
dpkg --path-include='/usr/share/man/man1/kirven.1*' --path-include='/usr/share/doc/kirven/*' -i "$deb" >/dev/null
installed=1
[[ $(command -v kirven) == /usr/bin/kirven ]] || fail "kirven is not /usr/bin/kirven but '$(command -v kirven)'"
for document in README.md.gz DIFFERENCES.md.gz copyright changelog.Debian.gz NEWS.gz kirven.cdx.json; do
    [[ -f /usr/share/doc/kirven/$document ]] || fail "$document is not in /usr/share/doc/kirven"
done
check_dynamic /usr/bin/kirven
if zcat /usr/share/doc/kirven/README.md.gz | grep -En '\]\([^)#: ]+\)'; then
    fail "the installed README.md links to files of the source tree"
fi
! kirven --version | grep -q 'GNU C Library' || fail "the dynamic kirven's --version names a C library built in"

step "running the installed (dynamic) kirven in a fresh directory"
check_run "$work" "$version" kirven

step "a failing run: POP.TXT is a directory"
mkdir "$work/bad" "$work/bad/POP.TXT"
status=0
(cd "$work/bad" && kirven >stdout.bin </dev/null) || status=$?
[[ $status -eq 75 ]] || fail "exit status $status, expected 75"
grep -qF "$(kirven_report_row 75 poprecs_open)" "$work/bad/stdout.bin" ||
    fail "no error report: '$(cat "$work/bad/stdout.bin")'"
[[ ! -e $work/bad/KIRVEN.DAT ]] || fail "a failed count wrote KIRVEN.DAT"

step "the manual page"
page=$(man -w kirven) || fail "man -w kirven finds no page"
[[ $page == /usr/share/man/man1/kirven.1* ]] || fail "man -w kirven gives $page"
MANWIDTH=80 man kirven 2>/dev/null | grep -q 'KIRVEN.DAT' || fail "man kirven does not show the page"

step "removing and purging"
dpkg -r kirven >/dev/null
installed=0
[[ ! -e /usr/bin/kirven ]] || fail "/usr/bin/kirven is still there after dpkg -r"
[[ ! -e $page ]] || fail "$page is still there after dpkg -r"
# Without a conffile, dpkg -r forgets the package already; a purge does the rest.
[[ $(dpkg-query -W -f='${db:Status-Abbrev}' kirven 2>/dev/null) != rc* ]] || dpkg -P kirven >/dev/null
dpkg-query -W kirven >/dev/null 2>&1 && fail "dpkg still knows kirven after dpkg -P"
[[ ! -e /usr/share/doc/kirven ]] || fail "/usr/share/doc/kirven is still there after dpkg -P"

step "all checks passed"
