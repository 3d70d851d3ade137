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
# DIR (emptied first), linked statically, and its Debian package (of the dynamic binary)
# and archive (of the static one).
build_packages() {
    local dir=$1
    shift
    # A fresh configure: a cached one could hold the flags of an older
    # toolchain file or of another command line.
    rm -rf "$dir"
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
    # The modes that CPack gives the Debian package's ar members (not its
    # files) follow the umask: an ordinary user's 002 would make other bytes.
    (umask 022 && cd "$dir" && cpack -G DEB >/dev/null && cpack -G TGZ >/dev/null)
}

# check_reproducible DIR OTHER-DIR: the artifacts in both are the same bytes.
check_reproducible() {
    local made other
    for made in "$1"/kirven[_-]* "$1"/SHA256SUMS; do
        [[ -f $made ]] || fail "no package in $1"
        other=$2/${made##*/}
        [[ -f $other ]] || fail "the second build made no ${made##*/}"
        cmp -s "$made" "$other" || fail "${made##*/} differs between $1 and $2 (diffoscope shows where)"
    done
}

# check_lintian DEB: no error and no warning, and no override to hide one;
# prints the information tags that are left (--pedantic -I).
check_lintian() {
    command -v lintian >/dev/null || fail "lintian is not installed (tools/install-deps.sh ci installs it)"
    local report
    report=$(lintian --pedantic -I -E --fail-on error,warning "$1" 2>&1) ||
        fail "lintian reports an error or a warning on $1: $report"
    grep -v 'running with root privileges' <<<"$report" || true
    if dpkg-deb -c "$1" | grep -q 'lintian/overrides'; then
        fail "$1 carries a lintian override"
    fi
}

# check_debian_depends DEB: Depends names the shared libraries' packages.
check_debian_depends() {
    local depends names package
    depends=$(dpkg-deb -f "$1" Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
    for package in libc6 libstdc++6 libtinfo6; do
        grep -Fqx "$package" <<<"$names" || fail "$1 depends on '$depends', without $package"
    done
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

# check_dynamic BINARY: linked against the shared C library, libstdc++ and
# libtinfo, with Debian's hardening (bound at start, read-only relocations,
# the stack protector) and without a .comment section.
check_dynamic() {
    local dynamic library
    dynamic=$(LC_ALL=C readelf -W -d --dyn-syms "$1")
    for library in libc.so.6 libstdc++.so.6 libtinfo.so.6; do
        grep -q "(NEEDED).*\[$library\]" <<<"$dynamic" || fail "$1 is not linked against $library"
    done
    grep -q '(FLAGS_1).*NOW' <<<"$dynamic" || fail "$1 is not linked with -z now"
    grep -q ' __stack_chk_fail@' <<<"$dynamic" || fail "$1 has no stack protector"
    LC_ALL=C readelf -W -l "$1" | grep -q 'GNU_RELRO' || fail "$1 is not linked with -z relro"
    if LC_ALL=C readelf -W -S "$1" | grep -q '\.comment'; then
        fail "$1 has a .comment section"
    fi
}

# check_archive ARCHIVE WORK-DIR: the binary, the manual page, the README
# and the licences and notices of what the static binary holds, unpacked
# into WORK-DIR; prints the unpacked binary's path.
check_archive() {
    local archive=$1 top doc
    top=$(basename "$archive" .tar.gz)
    doc=$top/share/doc/kirven
    local expected="$top/bin/kirven
$doc/BUILT-WITH
$doc/LICENSE
$doc/NOTICE
$doc/README.md
$doc/licenses/GPL-3
$doc/licenses/LGPL-2.1
$doc/licenses/gcc.copyright
$doc/licenses/glibc.copyright
$doc/licenses/ncurses.copyright
$top/share/man/man1/kirven.1.gz"
    local listed
    listed=$(tar -tzf "$archive" | grep -v '/$' | LC_ALL=C sort)
    [[ $listed == "$expected" ]] || fail "$archive holds $(tar -tzf "$archive" | tr '\n' ' ')"
    mkdir -p "$2"
    tar -xzf "$archive" -C "$2"
    cmp -s "$2/$doc/LICENSE" "$root/LICENSE" || fail "the LICENSE of $archive is not LICENSE"
    grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$2/$doc/licenses/LGPL-2.1" || fail "no LGPL-2.1 text in $archive"
    grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$2/$doc/licenses/gcc.copyright" ||
        fail "no GCC Runtime Library Exception in $archive"
    local what
    for what in 'GNU C Library: *[0-9]' 'GCC (libstdc++, libgcc): *[0-9]' 'ncurses (libtinfo): *[0-9]'; do
        grep -q "^$what" "$2/$doc/BUILT-WITH" || fail "BUILT-WITH of $archive lacks '$what'"
    done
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
    local said
    said=$("$@" --version)
    [[ ${said%%$'\n'*} == "kirven $version" ]] || fail "$* --version says '$said'"
}

# The version that kirven and its packages carry (a snapshot's says so),
# from a configured build directory.
project_version() { sed -n 's/^KIRVEN_VERSION:INTERNAL=//p' "$1/CMakeCache.txt"; }
