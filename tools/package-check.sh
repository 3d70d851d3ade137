#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with dpkg, runs the
# installed kirven in a fresh directory, checks its manual page, and removes
# the package again. Needs root (dpkg -i), cmake, ninja, dpkg-dev and man-db.
#
#   tools/package-check.sh [BUILD_DIR]     default: build/package
#
# Leaves the .deb in BUILD_DIR. Exits with status 0 when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/package}

fail() {
    echo "package-check: FAIL: $*" >&2
    exit 1
}
step() { echo "package-check: $*"; }

if [[ $(id -u) -ne 0 ]]; then
    echo "package-check: needs root to install the package with dpkg -i" >&2
    exit 77
fi
if dpkg-query -W -f='${Status}' kirven 2>/dev/null | grep -q 'ok installed'; then
    fail "a kirven package is installed already; remove it first (dpkg -r kirven)"
fi

step "building the package in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVEN_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
rm -f "$build"/kirven_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/kirven_*.deb)
[[ -f ${debs[0]} ]] || fail "cpack made no package"
deb=${debs[0]}
step "built $deb"

depends=$(dpkg-deb -f "$deb" Depends)
step "Depends: $depends"
for library in libc6 libstdc++6 libtinfo6; do
    grep -q "$library" <<<"$depends" || fail "the package does not depend on $library"
done

work=$(mktemp -d)
installed=0
cleanup() {
    if ((installed)); then
        dpkg -r kirven >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "installing"
# Minimal system images exclude manual pages and documents from packages;
# this package's own are included again so that they can be checked.
dpkg --path-include='/usr/share/man/man1/kirven.1*' --path-include='/usr/share/doc/kirven/*' -i "$deb" >/dev/null
installed=1
[[ $(command -v kirven) == /usr/bin/kirven ]] || fail "kirven is not /usr/bin/kirven but '$(command -v kirven)'"
[[ -f /usr/share/doc/kirven/README.md ]] || fail "the README is not in /usr/share/doc/kirven"

step "running the installed kirven in $work"
# Three rows, then a record whose first byte is below 32, then one more row
# that must not be counted.
for lead in A A A $'\x1a' B; do
    printf '%s' "$lead"
    head -c 362 /dev/zero | tr '\0' x
done >"$work/POP.TXT"
[[ $(stat -c %s "$work/POP.TXT") -eq $((5 * 363)) ]] || fail "the sample POP.TXT is not 5 records long"
cp "$work/POP.TXT" "$work/POP.TXT.before"
status=0
(cd "$work" && kirven >stdout.bin </dev/null) || status=$?
[[ $status -eq 0 ]] || fail "exit status $status, expected 0"
printf ' 3 \r\n' >"$work/expected.dat"
cmp -s "$work/KIRVEN.DAT" "$work/expected.dat" || fail "KIRVEN.DAT holds '$(od -An -c "$work/KIRVEN.DAT")'"
printf 'Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\nWriting to KIRVEN.DAT ...\r\n\r\nThe number of rows was  3 \r\n' \
    >"$work/expected.out"
cmp -s "$work/stdout.bin" "$work/expected.out" || fail "standard output was '$(od -An -c "$work/stdout.bin")'"
cmp -s "$work/POP.TXT" "$work/POP.TXT.before" || fail "POP.TXT was changed"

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
