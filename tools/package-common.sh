# Shell functions shared by tools/package-check.sh and tools/aarch64-ci.sh:
# building the packages, the checks of reproducibility and lintian, and a
# run of a packaged kirven. Sourced, not run; expects $root (the source tree)
# and $name (the calling script's name, for its messages).
# shellcheck shell=bash
: "${root:?the sourcing script sets root}" "${name:?the sourcing script sets name}"
# The program's fixed texts, the tests' one copy of them.
# shellcheck source=tests/support/texts.sh
source "$root/tests/support/texts.sh"

fail() {
    echo "$name: FAIL: $*" >&2
    exit 1
}
step() { echo "$name: $*"; }

# build_packages SOURCE DIR [CMAKE-ARGUMENT...]: a release build of the
# source tree SOURCE without tests in DIR (emptied first), linked
# statically, and its Debian package (of the dynamic binary) and archive
# (of the static one).
build_packages() {
    local source=$1 dir=$2
    shift 2
    # A fresh configure: a cached one could hold the flags of an older
    # toolchain file or of another command line.
    rm -rf "$dir"
    cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVEN_TESTS=OFF "$@" >"$dir.log" 2>&1 ||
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
    # The archive made again from what CPack put in it, so that it has an
    # entry for its top folder, as the source archive has.
    local archive top
    archive=$(echo "$dir"/kirven-*.tar.gz)
    top=$(basename "$archive" .tar.gz)
    rm -rf "$dir/archive-tree"
    mkdir "$dir/archive-tree"
    tar -xzf "$archive" -C "$dir/archive-tree"
    make_tgz "$dir/archive-tree/$top" "$top" "$archive"
}

# make_tgz DIR TOP ARCHIVE: the folder DIR as the TGZ ARCHIVE, its entries
# under TOP/, the entry of TOP itself first, then the rest in the order of
# their names: directories and programs 0755, other files 0644, owned by
# root, dated at SOURCE_DATE_EPOCH, compressed without a name or a time
# stamp, so that the same files give the same bytes.
make_tgz() {
    local dir=$1 top=$2 archive=$3 entries
    entries=$(mktemp)
    (cd "$dir" && find . -printf '%p\n' | LC_ALL=C sort) >"$entries"
    tar -C "$dir" --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
        --mode='u=rwX,go=rX' --transform="s|^\\.|$top|" -cf - -T "$entries" | gzip -9n >"$archive"
    rm -f "$entries"
}

# collect_linux DIR OUT: the Debian package and the archive that
# build_packages made in DIR, into OUT, each with its SBOM (NAME.cdx.json)
# and its binary's debug information (NAME.debug) beside it.
collect_linux() {
    local dir=$1 out=$2 deb archive
    deb=$(echo "$dir"/kirven_*.deb)
    archive=$(echo "$dir"/kirven-*.tar.gz)
    [[ -f $deb && -f $archive ]] || fail "cpack made no package or no archive in $dir"
    cp "$deb" "$archive" "$out/"
    deb=${deb##*/} archive=${archive##*/}
    cp "$dir/debian/kirven.cdx.json" "$out/${deb%.deb}.cdx.json"
    install -m 644 "$dir/dynamic/kirven.debug" "$out/${deb%.deb}.debug"
    cp "$dir/third-party/kirven.cdx.json" "$out/${archive%.tar.gz}.cdx.json"
    install -m 644 "$dir/kirven.debug" "$out/${archive%.tar.gz}.debug"
}

# collect_c_library_source OUT WORK GIVEN BUILT-WITH...: the Debian source
# package of the C library that each BUILT-WITH names (its .dsc and the
# files that the .dsc lists), into OUT: from the folder GIVEN where that is
# not empty, else downloaded with `apt-get source` into WORK; each file
# checked against the .dsc's SHA-256 sums.
collect_c_library_source() {
    local out=$1 work=$2 given=$3 record version versions=() dsc file sum size
    shift 3
    for record in "$@"; do
        version=$(sed -n 's/.*; source glibc \([^ ]*\)$/\1/p' "$record" | head -n 1)
        [[ -n $version ]] || fail "$record names no glibc source package"
        [[ " ${versions[*]} " == *" $version "* ]] || versions+=("$version")
    done
    for version in "${versions[@]}"; do
        dsc=glibc_${version#*:}.dsc
        if [[ -n $given ]]; then
            [[ -f $given/$dsc ]] || fail "$given holds no $dsc"
            cp "$given/$dsc" "$out/"
        else
            mkdir -p "$work/c-library-source"
            (cd "$work/c-library-source" && apt-get source --download-only -qq "glibc=$version" >/dev/null 2>&1) ||
                fail "apt-get source glibc=$version failed: it needs a deb-src line for the release's suite (tools/install-deps.sh ci adds one) and the network"
            cp "$work/c-library-source/$dsc" "$out/"
            given=$work/c-library-source
        fi
        # The files that the .dsc lists, by its Checksums-Sha256 field.
        while read -r sum size file; do
            [[ -f $given/$file ]] || fail "$given holds no $file, which $dsc lists"
            cp "$given/$file" "$out/"
            [[ $(sha256sum <"$out/$file" | cut -d' ' -f1) == "$sum" && $(stat -c %s "$out/$file") == "$size" ]] ||
                fail "$file is not the file that $dsc lists"
        done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$out/$dsc")
    done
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

# check_tgz_entries ARCHIVE TOP: the entry of the top folder TOP first, every
# entry under it, each a directory or a program of mode 0755 or another file
# of 0644, owned by root.
check_tgz_entries() {
    local archive=$1 top=$2 listing odd
    listing=$(tar --numeric-owner -tvzf "$archive")
    [[ $(head -n 1 <<<"$listing" | awk '{print $1, $2, $6}') == "drwxr-xr-x 0/0 $top/" ]] ||
        fail "$archive does not begin with its top folder $top/: $(head -n 1 <<<"$listing")"
    odd=$(awk -v top="$top/" '!(($1 == "drwxr-xr-x" || $1 == "-rwxr-xr-x" || $1 == "-rw-r--r--") && $2 == "0/0" &&
        index($6, top) == 1)' <<<"$listing")
    [[ -z $odd ]] || fail "$archive has entries of other modes, owners or folders: $odd"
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
$doc/DIFFERENCES.md
$doc/LICENSE
$doc/NOTICE
$doc/README.md
$doc/kirven.cdx.json
$doc/licenses/GPL-3
$doc/licenses/LGPL-2.1
$doc/licenses/gcc.copyright
$doc/licenses/glibc.copyright
$doc/licenses/ncurses.copyright
$top/share/man/man1/kirven.1.gz"
    local listed
    listed=$(tar -tzf "$archive" | grep -v '/$' | LC_ALL=C sort)
    [[ $listed == "$expected" ]] || fail "$archive holds $(tar -tzf "$archive" | tr '\n' ' ')"
    check_tgz_entries "$archive" "$top"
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
    kirven_normal_output ' 3 ' | cmp -s - "$dir/stdout.bin" || fail "$*: standard output was '$(od -An -c "$dir/stdout.bin")'"
    cmp -s "$dir/POP.TXT" "$work/sample.before" || fail "$*: POP.TXT was changed"
    local said
    said=$("$@" --version)
    [[ ${said%%$'\n'*} == "kirven $version" ]] || fail "$* --version says '$said'"
}

# The version that kirven and its packages carry (a snapshot's says so),
# from a configured build directory.
project_version() { sed -n 's/^KIRVEN_VERSION:INTERNAL=//p' "$1/CMakeCache.txt"; }
