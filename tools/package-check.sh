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
build=${1:-build/package}
again=$build-again

fail() {
    echo "package-check: FAIL: $*" >&2
    exit 1
}
step() { echo "package-check: $*"; }

if [[ $(id -u) -ne 0 ]]; then
    echo "package-check: needs root to install the package with dpkg -i" >&2
    exit 77
fi
command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps.sh test installs it)"
if dpkg-query -W -f='${Status}' kirven 2>/dev/null | grep -q 'ok installed'; then
    fail "a kirven package is installed already; remove it first (dpkg -r kirven)"
fi

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH

# A release build and both packages in a directory of its own.
build_packages() {
    local dir=$1
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVEN_TESTS=OFF >"$dir.log" 2>&1 ||
        { cat "$dir.log" >&2; fail "configuring $dir failed"; }
    grep -q 'linked as a static PIE' "$dir.log" || { cat "$dir.log" >&2; fail "$dir does not link kirven statically"; }
    rm -f "$dir.log"
    cmake --build "$dir" >/dev/null
    rm -f "$dir"/kirven_*.deb "$dir"/kirven-*.tar.gz
    (cd "$dir" && cpack -G DEB >/dev/null && cpack -G TGZ >/dev/null)
}

step "building the packages in $build and again in $again (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
build_packages "$build"
build_packages "$again"
debs=("$build"/kirven_*.deb)
archives=("$build"/kirven-*.tar.gz)
[[ -f ${debs[0]} ]] || fail "cpack made no Debian package"
[[ -f ${archives[0]} ]] || fail "cpack made no archive"
deb=${debs[0]}
archive=${archives[0]}
step "built $deb and $archive"

step "reproducible: the same bytes from both build directories"
for made in "$deb" "$archive"; do
    other=$again/${made##*/}
    [[ -f $other ]] || fail "the second build made no ${made##*/}"
    cmp -s "$made" "$other" || fail "${made##*/} differs between $build and $again (diffoscope shows where)"
done

step "lintian"
lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports an error or a warning"

depends=$(dpkg-deb -f "$deb" Depends)
[[ -z $depends ]] || fail "the package depends on '$depends'; a static kirven needs nothing"

work=$(mktemp -d)
installed=0
cleanup() {
    if ((installed)); then
        dpkg -r kirven >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Three rows, then a record whose first byte is below 32, then one more row
# that must not be counted.
for lead in A A A $'\x1a' B; do
    printf '%s' "$lead"
    head -c 362 /dev/zero | tr '\0' x
done >"$work/sample.txt"
[[ $(stat -c %s "$work/sample.txt") -eq $((5 * 363)) ]] || fail "the sample POP.TXT is not 5 records long"
printf ' 3 \r\n' >"$work/expected.dat"
printf 'Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\nWriting to KIRVEN.DAT ...\r\n\r\nThe number of rows was  3 \r\n' \
    >"$work/expected.out"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# A normal run of a kirven binary in a fresh directory.
check_run() {
    local kirven=$1 dir
    dir=$(mktemp -d "$work/run.XXXXXX")
    cp "$work/sample.txt" "$dir/POP.TXT"
    status=0
    (cd "$dir" && "$kirven" >stdout.bin </dev/null) || status=$?
    [[ $status -eq 0 ]] || fail "$kirven: exit status $status, expected 0"
    cmp -s "$dir/KIRVEN.DAT" "$work/expected.dat" || fail "$kirven: KIRVEN.DAT holds '$(od -An -c "$dir/KIRVEN.DAT")'"
    cmp -s "$dir/stdout.bin" "$work/expected.out" || fail "$kirven: standard output was '$(od -An -c "$dir/stdout.bin")'"
    cmp -s "$dir/POP.TXT" "$work/sample.txt" || fail "$kirven: POP.TXT was changed"
    [[ $("$kirven" --version) == "kirven $version" ]] || fail "$kirven --version says '$("$kirven" --version)'"
}

# No shared library at all: no dynamic section entry names one.
check_self_contained() {
    local needed
    needed=$(LC_ALL=C readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [[ -z $needed ]] || fail "$1 needs the shared libraries $needed"
    if LC_ALL=C readelf -l "$1" | grep -q 'Requesting program interpreter'; then
        fail "$1 asks for a dynamic loader"
    fi
}

step "the archive: $(tar -tzf "$archive" | grep -v '/$' | sed 's|^[^/]*/||' | sort | tr '\n' ' ')"
top=$(basename "$archive" .tar.gz)
expected_files="$top/bin/kirven
$top/share/doc/kirven/LICENSE
$top/share/doc/kirven/README.md
$top/share/man/man1/kirven.1.gz"
[[ $(tar -tzf "$archive" | grep -v '/$' | sort) == "$expected_files" ]] ||
    fail "the archive holds $(tar -tzf "$archive" | tr '\n' ' ')"
mkdir "$work/archive"
tar -xzf "$archive" -C "$work/archive"
check_self_contained "$work/archive/$top/bin/kirven"
check_run "$work/archive/$top/bin/kirven"
cmp -s "$work/archive/$top/share/doc/kirven/LICENSE" "$root/LICENSE" || fail "the archive's LICENSE is not LICENSE"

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
check_run /usr/bin/kirven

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
