# Shell functions shared by tools/package-check.sh and tools/aarch64-ci.sh:
# building the packages, the checks of reproducibility and lintian, and a
# run of a packaged kirven. Sourced, not run; expects $root (the source tree)
# and $name (the calling script's name, for its messages).
# shellcheck shell=bash
: "${root:?the sourcing script sets root}" "${name:?the sourcing script sets name}"

fail() {
    echo "$name: FAIL: $*" >&2
    exit 1
}
step() { echo "$name: $*"; }

# SOURCE_DATE_EPOCH, when unset, is the time of the last commit.
set_source_date_epoch() {
    if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
        SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
    fi
    export SOURCE_DATE_EPOCH
}

# build_packages DIR [CMAKE-ARGUMENT...]: a release build without tests in
# DIR, linked statically, and its Debian package and archive.
build_packages() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVEN_TESTS=OFF "$@" >"$dir.log" 2>&1 ||
        {
            cat "$dir.log" >&2
            fail "configuring $dir failed"
        }
    grep -q 'linked as a static PIE' "$dir.log" || {
        cat "$dir.log" >&2
        fail "$dir does not link kirven statically"
    }
    rm -f "$dir.log"
    cmake --build "$dir" >/dev/null
    rm -f "$dir"/kirven_*.deb "$dir"/kirven-*.tar.gz
    (cd "$dir" && cpack -G DEB >/dev/null && cpack -G TGZ >/dev/null)
}

# check_reproducible DIR OTHER-DIR: the packages of both builds are the same bytes.
check_reproducible() {
    local made other
    for made in "$1"/kirven_*.deb "$1"/kirven-*.tar.gz; do
        [[ -f $made ]] || fail "no package in $1"
        other=$2/${made##*/}
        [[ -f $other ]] || fail "the second build made no ${made##*/}"
        cmp -s "$made" "$other" || fail "${made##*/} differs between $1 and $2 (diffoscope shows where)"
    done
}

# check_lintian DEB: no error and no warning.
check_lintian() {
    command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps.sh ci installs it)"
    lintian --fail-on error,warning "$1" 2>&1 | grep -v 'running with root privileges' || true
    lintian --fail-on error,warning "$1" >/dev/null 2>&1 || fail "lintian reports an error or a warning on $1"
    local depends
    depends=$(dpkg-deb -f "$1" Depends)
    [[ -z $depends ]] || fail "$1 depends on '$depends'; a static kirven needs nothing"
}

# check_self_contained BINARY: no shared library, no dynamic loader.
check_self_contained() {
    local needed
    needed=$(LC_ALL=C readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [[ -z $needed ]] || fail "$1 needs the shared libraries $needed"
    if LC_ALL=C readelf -l "$1" | grep -q 'Requesting program interpreter'; then
        fail "$1 asks for a dynamic loader"
    fi
}

# check_archive ARCHIVE WORK-DIR: the four files, unpacked into WORK-DIR;
# prints the unpacked binary's path.
check_archive() {
    local archive=$1 top
    top=$(basename "$archive" .tar.gz)
    local expected="$top/bin/kirven
$top/share/doc/kirven/LICENSE
$top/share/doc/kirven/README.md
$top/share/man/man1/kirven.1.gz"
    [[ $(tar -tzf "$archive" | grep -v '/$' | sort) == "$expected" ]] ||
        fail "$archive holds $(tar -tzf "$archive" | tr '\n' ' ')"
    mkdir -p "$2"
    tar -xzf "$archive" -C "$2"
    cmp -s "$2/$top/share/doc/kirven/LICENSE" "$root/LICENSE" || fail "the LICENSE of $archive is not LICENSE"
    echo "$2/$top/bin/kirven"
}

# check_run WORK-DIR VERSION COMMAND...: a normal run of the command in a
# fresh directory under WORK-DIR on three rows, a record below 32 and a row
# that must not be counted; and its --version.
check_run() {
    local work=$1 version=$2 dir lead status=0
    shift 2
    dir=$(mktemp -d "$work/run.XXXXXX")
    for lead in A A A $'\x1a' B; do
        printf '%s' "$lead"
        head -c 362 /dev/zero | tr '\0' x
    done >"$dir/POP.TXT"
    cp "$dir/POP.TXT" "$work/sample.before"
    (cd "$dir" && "$@" >stdout.bin </dev/null) || status=$?
    [[ $status -eq 0 ]] || fail "$*: exit status $status, expected 0"
    printf ' 3 \r\n' | cmp -s - "$dir/KIRVEN.DAT" || fail "$*: KIRVEN.DAT holds '$(od -An -c "$dir/KIRVEN.DAT")'"
    printf 'Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\nWriting to KIRVEN.DAT ...\r\n\r\nThe number of rows was  3 \r\n' |
        cmp -s - "$dir/stdout.bin" || fail "$*: standard output was '$(od -An -c "$dir/stdout.bin")'"
    cmp -s "$dir/POP.TXT" "$work/sample.before" || fail "$*: POP.TXT was changed"
    [[ $("$@" --version) == "kirven $version" ]] || fail "$* --version says '$("$@" --version)'"
}

# The project's version, from a configured build directory.
project_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"; }
