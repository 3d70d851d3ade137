#!/usr/bin/env bash
# kirven.exe under wine against the Linux build, for the same POP.TXT: the
# bytes of redirected standard output, of KIRVEN.DAT and of POP.TXT, the names
# left in the directory and the exit status must be the same.
# Usage: compare_builds.sh LINUX_KIRVEN WINDOWS_KIRVEN_EXE
# Exits 77 (skipped) when either binary or wine is missing.
set -u
linux_bin=${1:-}
windows_exe=${2:-}
if [[ -z $linux_bin || ! -x $linux_bin ]]; then
    echo "skipped: no Linux build of kirven at '${linux_bin}' (set KIRVEN_LINUX_BINARY)"
    exit 77
fi
if [[ ! -f $windows_exe ]] || ! command -v wine >/dev/null; then
    echo "skipped: no kirven.exe at '${windows_exe}' or no wine"
    exit 77
fi
linux_bin=$(realpath "$linux_bin")
windows_exe=$(realpath "$windows_exe")
export WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/kirven-compare.XXXXXX")
mounts=()
cleanup() {
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

records() { # records COUNT LEAD_OCTAL: COUNT records of 363 bytes
    local count=$1 lead=${2:-101}
    local record
    # shellcheck disable=SC2059 # the lead byte is an octal escape in the format
    record=$(
        printf "\\$lead"
        head -c 362 /dev/zero | tr '\0' x
    )
    for ((i = 0; i < count; i++)); do printf '%s' "$record"; done
}

# Each case fills the directory given as $1.
case_missing() { :; }
case_empty() { : >"$1/POP.TXT"; }
case_rows() {
    records 3 >"$1/POP.TXT"
    records 1 037 >>"$1/POP.TXT"
    records 2 >>"$1/POP.TXT"
}
case_partial() {
    records 2 >"$1/POP.TXT"
    printf 'Bpartial' >>"$1/POP.TXT"
}
case_high_lead() { records 2 351 >"$1/POP.TXT"; }
case_largest() { records 32766 >"$1/POP.TXT"; }
case_wraps() { records 32767 >"$1/POP.TXT"; }
case_old_count() {
    records 1 >"$1/POP.TXT"
    head -c 200 /dev/zero | tr '\0' z >"$1/KIRVEN.DAT"
}
case_lower_case() {
    records 1 >"$1/pop.txt"
    printf 'old\r\n' >"$1/kirven.dat"
}
case_pop_is_directory() { mkdir "$1/POP.TXT"; }
case_count_is_directory() {
    records 2 >"$1/POP.TXT"
    mkdir "$1/KIRVEN.DAT"
}
case_dangling_link() { ln -s "$1/nowhere/POP.TXT" "$1/POP.TXT"; }
# A full disk: a tmpfs with POP.TXT on it and no block left (root only).
case_full_disk() {
    mount -t tmpfs -o size=64k,nr_inodes=64 kirven-full "$1" || return 1
    mounts+=("$1")
    records 2 >"$1/POP.TXT"
    dd if=/dev/zero of="$1/fill" bs=4k 2>/dev/null
    return 0
}

cases=(missing empty rows partial high_lead largest wraps old_count lower_case pop_is_directory
    count_is_directory dangling_link)
if [[ $(id -u) == 0 ]]; then
    cases+=(full_disk)
else
    echo "note: not root, the full-disk case is left out"
fi

run() { # run DIR COMMAND...: stdout, exit status and directory contents into DIR.result
    local dir=$1
    shift
    (cd "$dir" && setsid -w "$@" </dev/null >"$dir.out" 2>/dev/null)
    echo "status $?" >"$dir.result"
    # shellcheck disable=SC2012 # the cases' own names, without blanks
    for f in $(ls -A "$dir" | LC_ALL=C sort); do
        [[ $f == fill ]] && continue
        if [[ -f $dir/$f && ! -L $dir/$f ]]; then
            echo "file $f $(od -An -c "$dir/$f" | head -c 400 | tr -s ' \n' ' ') $(wc -c <"$dir/$f")"
        else
            echo "entry $f"
        fi
    done >>"$dir.result"
    od -An -c "$dir.out" >>"$dir.result"
}

failed=0
for c in "${cases[@]}"; do
    mkdir -p "$work/$c/linux" "$work/$c/windows"
    if ! "case_$c" "$work/$c/linux" || ! "case_$c" "$work/$c/windows"; then
        echo "FAIL $c: could not set the case up"
        failed=1
        continue
    fi
    run "$work/$c/linux" "$linux_bin"
    run "$work/$c/windows" wine "$windows_exe"
    if [[ $c == dangling_link ]]; then
        # wine follows the link at the create and reports the file not found
        # (53), where the Linux build refuses a link to nothing at its open (75);
        # both leave the directory as it was.
        if [[ $(head -1 "$work/$c/windows.result") == "status 53" ]] &&
            diff <(grep '^entry\|^file' "$work/$c/linux.result") <(grep '^entry\|^file' "$work/$c/windows.result") >/dev/null; then
            echo "known $c: 53 under wine, 75 on Linux; nothing created by either"
        else
            echo "FAIL  $c: not the known difference"
            diff "$work/$c/linux.result" "$work/$c/windows.result" | head -20
            failed=1
        fi
        continue
    fi
    if cmp -s "$work/$c/linux.result" "$work/$c/windows.result"; then
        echo "same  $c ($(head -1 "$work/$c/linux.result"))"
    else
        echo "FAIL  $c: the builds differ"
        diff "$work/$c/linux.result" "$work/$c/windows.result" | head -20
        failed=1
    fi
done
exit $failed
