#!/usr/bin/env bash
# Builds every release artifact twice with tools/release.sh, the second time
# in other build directories under an ordinary user's umask (002) and in
# another time zone (UTC+12, written so that it needs no tzdata), and checks
# that both give the same bytes and that SHA256SUMS holds; checks both Debian
# packages with lintian (no error and no warning, no override) and their
# Depends; checks the portable archive's files and notices and runs its
# static binary; installs the amd64 package with dpkg, runs the installed
# (dynamic) kirven in a fresh directory, checks its libraries and hardening,
# its --version and its manual page, and removes and purges the package
# again. Needs root (dpkg -i) and what `tools/install-deps.sh ci` installs.
#
#   tools/package-check.sh [BUILD_DIR]     default: build/package
#
# The artifacts go to BUILD_DIR/out (and BUILD_DIR/again); SOURCE_DATE_EPOCH,
# when unset, is the time of the last commit. Exits with status 0 when every
# check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
name="package-check"
build=${1:-build/package}
# shellcheck source=tools/package-common.sh
source tools/package-common.sh

if [[ $(id -u) -ne 0 ]]; then
    echo "package-check: needs root to install the package with dpkg -i" >&2
    exit 77
fi
if dpkg-query -W -f='${Status}' kirven 2>/dev/null | grep -q 'ok installed'; then
    fail "a kirven package is installed already; remove it first (dpkg -r kirven)"
fi
set_source_date_epoch

step "the release artifacts in $build/out, and again in $build/again under umask 002 and UTC+12"
tools/release.sh "$build/out" "$build/one"
(umask 002 && TZ=NZST-12 tools/release.sh "$build/again" "$build/two")
version=$(project_version "$build/one/linux-native")
deb=$(echo "$build"/out/kirven_"$version"-*_amd64.deb)
archive=$build/out/kirven-$version-Linux-x86_64.tar.gz
for made in "$deb" "$archive" "$build"/out/kirven_"$version"-*_arm64.deb \
    "$build/out/kirven-$version-Linux-aarch64.tar.gz" "$build/out/kirven-$version-windows-x64.zip" \
    "$build/out/kirven-$version-source.tar.gz"; do
    [[ -f $made ]] || fail "release.sh made no $made"
done

step "reproducible: the same bytes from both runs"
check_reproducible "$build/out" "$build/again"
(cd "$build/out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the artifacts"

step "lintian"
for package in "$build"/out/kirven_*.deb; do
    check_lintian "$package"
    check_debian_depends "$package"
done

work=$(mktemp -d)
installed=0
cleanup() {
    if ((installed)); then
        dpkg -P kirven >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "the archive"
unpacked=$(check_archive "$archive" "$work/archive")
sources=$(tar -tzf "$build/out/kirven-$version-source.tar.gz")
for file in CMakeLists.txt LICENSE NEWS tools/release.sh; do
    grep -qx "kirven-$version/$file" <<<"$sources" || fail "the source archive lacks $file"
done
check_self_contained "$unpacked"
check_run "$work" "$version" "$unpacked"

step "installing"
# Minimal system images exclude manual pages and documents from packages;
# this package's own are included again so that they can be checked.
dpkg --path-include='/usr/share/man/man1/kirven.1*' --path-include='/usr/share/doc/kirven/*' -i "$deb" >/dev/null
installed=1
[[ $(command -v kirven) == /usr/bin/kirven ]] || fail "kirven is not /usr/bin/kirven but '$(command -v kirven)'"
for document in README.md copyright changelog.Debian.gz NEWS.gz; do
    [[ -f /usr/share/doc/kirven/$document ]] || fail "$document is not in /usr/share/doc/kirven"
done
check_dynamic /usr/bin/kirven
if grep -En '\]\([^)#: ]+\)' /usr/share/doc/kirven/README.md; then
    fail "the installed README.md links to files of the source tree"
fi

step "running the installed (dynamic) kirven in a fresh directory"
check_run "$work" "$version" kirven

step "a failing run: POP.TXT is a directory"
mkdir "$work/bad" "$work/bad/POP.TXT"
status=0
(cd "$work/bad" && kirven >stdout.bin </dev/null) || status=$?
[[ $status -eq 75 ]] || fail "exit status $status, expected 75"
grep -q 'Path/File access error in module POPRECS  at address 0F61:0031' "$work/bad/stdout.bin" ||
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
