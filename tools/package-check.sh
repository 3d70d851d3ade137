#!/usr/bin/env bash
# Builds the Debian package and the portable archive twice, in two build
# directories, and checks that both builds give the same bytes; checks the
# package with lintian (no error, no warning) and the archive's contents;
# installs the package on this machine with dpkg, runs the installed kirven
# in a fresh directory, checks that it needs no shared library, its
# --version and its manual page, and removes the package again. Needs root
# (dpkg -i), cmake, ninja, dpkg-dev, lintian and man-db.
#
#   tools/package-check.sh [BUILD_DIR]     default: build/package
#
# The second build goes to BUILD_DIR-again. SOURCE_DATE_EPOCH, when unset, is
# the time of the last commit. Leaves the .deb and the .tar.gz in BUILD_DIR.
# Exits with status 0 when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
name=package-check
build=${1:-build/package}
again=$build-again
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

step "building the packages in $build and again in $again (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
build_packages "$build"
build_packages "$again"
debs=("$build"/kirven_*.deb)
archives=("$build"/kirven-*.tar.gz)
[[ -f ${debs[0]} ]] || fail "cpack made no Debian package"
[[ -f ${archives[0]} ]] || fail "cpack made no archive"
deb=${debs[0]}
archive=${archives[0]}
version=$(project_version "$build")
step "built $deb and $archive"

step "reproducible: the same bytes from both build directories"
check_reproducible "$build" "$again"

step "lintian"
check_lintian "$deb"

work=$(mktemp -d)
installed=0
cleanup() {
    if ((installed)); then
        dpkg -r kirven >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "the archive"
unpacked=$(check_archive "$archive" "$work/archive")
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
check_self_contained /usr/bin/kirven

step "running the installed kirven in a fresh directory"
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

step "removing"
dpkg -r kirven >/dev/null
installed=0
[[ ! -e /usr/bin/kirven ]] || fail "/usr/bin/kirven is still there after dpkg -r"
[[ ! -e $page ]] || fail "$page is still there after dpkg -r"

step "all checks passed"
