#!/usr/bin/env bash
# kirven.exe under wine against the Linux build, for the same POP.TXT: the
# bytes of redirected standard output, of KIRVEN.DAT and of POP.TXT, the names
# left in the directory and the exit status must be the same. Standard output
# goes to a file beside the directory, or into the count file or POP.TXT
# themselves (by the shell's redirection, and again by cmd's).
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
# A named pipe (a FIFO) as KIRVEN.DAT with a reader: a device, which gets
# the count line as it is written; what the reader got goes into the result.
declare -A readers=()
case_count_is_fifo() {
    records 1 >"$1/POP.TXT"
    mkfifo "$1/KIRVEN.DAT" || return 1
    timeout 120 cat "$1/KIRVEN.DAT" >"$1.got" &
    readers[$1]=$!
}
# A full disk: a tmpfs with POP.TXT on it and no block left (root only).
case_full_disk() {
    mount -t tmpfs -o size=64k,nr_inodes=64 kirven-full "$1" || return 1
    mounts+=("$1")
    records 2 >"$1/POP.TXT"
    dd if=/dev/zero of="$1/fill" bs=4k 2>/dev/null
    return 0
}

# Standard output into a file of the case's own directory, as a shell's ">"
# or ">>" opens it: the count file itself in either case of its name, or
# POP.TXT. Each of these runs kirven.exe a second time with cmd's own
# redirection ("cmd /c kirven.exe >KIRVEN.DAT"), which must give the same.
declare -A stdout_of=(
    [stdout_is_count_file]=">KIRVEN.DAT"
    [stdout_appends_to_count_file]=">>KIRVEN.DAT"
    [stdout_is_lower_case_count_file]=">kirven.dat"
    [stdout_is_population]=">POP.TXT"
)
case_stdout_is_count_file() {
    records 2 >"$1/POP.TXT"
    printf 'old\r\n' >"$1/KIRVEN.DAT"
}
case_stdout_appends_to_count_file() { case_stdout_is_count_file "$1"; }
case_stdout_is_lower_case_count_file() {
    records 2 >"$1/POP.TXT"
    printf 'old\r\n' >"$1/kirven.dat"
}
case_stdout_is_population() { records 3 >"$1/POP.TXT"; }

cases=(missing empty rows partial high_lead largest wraps old_count lower_case pop_is_directory
    count_is_directory dangling_link stdout_is_count_file stdout_appends_to_count_file
    stdout_is_lower_case_count_file stdout_is_population count_is_fifo)
if [[ $(id -u) == 0 ]]; then
    cases+=(full_disk)
else
    echo "note: not root, the full-disk case is left out"
fi

# run DIR OUT COMMAND...: stdout, exit status and directory contents into
# DIR.result. Standard output goes to DIR.out, or where OUT says (">NAME",
# ">>NAME": that file in DIR).
run() {
    local dir=$1 out=$2
    shift 2
    : >"$dir.out"
    case $out in
        '>>'*) (cd "$dir" && setsid -w "$@" </dev/null >>"$dir/${out#>>}" 2>/dev/null) ;;
        '>'*) (cd "$dir" && setsid -w "$@" </dev/null >"$dir/${out#>}" 2>/dev/null) ;;
        *) (cd "$dir" && setsid -w "$@" </dev/null >"$dir.out" 2>/dev/null) ;;
    esac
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
    if [[ -n ${readers[$dir]:-} ]]; then
        wait "${readers[$dir]}"
        echo "reader got $(od -An -c "$dir.got" | tr -s ' \n' ' ')" >>"$dir.result"
    fi
}

# kirven.exe for cmd, by its Windows name, outside the cases' directories.
mkdir -p "$work/bin"
cp "$windows_exe" "$work/bin/kirven.exe"
cmd_exe=$(winepath -w "$work/bin/kirven.exe" 2>/dev/null)

failed=0
for c in "${cases[@]}"; do
    out=${stdout_of[$c]:-}
    mkdir -p "$work/$c/linux" "$work/$c/windows"
    if ! "case_$c" "$work/$c/linux" || ! "case_$c" "$work/$c/windows"; then
        echo "FAIL $c: could not set the case up"
        failed=1
        continue
    fi
    run "$work/$c/linux" "$out" "$linux_bin"
    run "$work/$c/windows" "$out" wine "$windows_exe"
    if [[ -n $out ]]; then
        mkdir -p "$work/$c/cmd"
        "case_$c" "$work/$c/cmd"
        run "$work/$c/cmd" "" wine cmd /c "$cmd_exe $out"
        if cmp -s "$work/$c/linux.result" "$work/$c/cmd.result"; then
            echo "same  $c under cmd ($(head -1 "$work/$c/cmd.result"))"
        else
            echo "FAIL  $c: cmd's redirection differs"
            diff "$work/$c/linux.result" "$work/$c/cmd.result" | head -20
            failed=1
        fi
    fi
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
