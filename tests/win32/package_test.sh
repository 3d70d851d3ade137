#!/usr/bin/env bash
# The Windows ZIP as a user meets it: unpacked in a fresh folder, it holds
# one folder with kirven.exe, README.txt, DIFFERENCES.txt, LICENSE.txt, NOTICE.txt,
# BUILT-WITH.txt and licenses\ (CR LF text, the notices of the run-times,
# GCC's whole version), and kirven.cdx.json (its SBOM, with its checksum); the
# kirven.exe from it, run under wine in another folder, counts POP.TXT there,
# writes KIRVEN.DAT, and ends a failure with its report and error number;
# and the batch file printed in README.txt does what README.txt says, in
# wine's cmd.
# Usage: package_test.sh KIRVEN_ZIP. Exits 77 (skipped) without wine.
set -u
# The program's fixed texts, the tests' one copy of them.
# shellcheck source=tests/support/texts.sh
source "$(dirname "$0")/../support/texts.sh"
zip=${1:-}
if [[ ! -f $zip ]] || ! command -v wine >/dev/null; then
    echo "skipped: needs wine and the ZIP ('$zip')"
    exit 77
fi
zip=$(realpath "$zip")
export WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/kirven-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL $*"
    failed=1
}

records() { # records COUNT: COUNT records of 363 bytes whose first byte is 'A'
    local record
    record=$(
        printf 'A'
        head -c 362 /dev/zero | tr '\0' x
    )
    for ((i = 0; i < $1; i++)); do printf '%s' "$record"; done
}

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || {
    fail "the ZIP does not unpack"
    exit 1
}
# shellcheck disable=SC2012 # the ZIP's own names, without blanks
top=$(ls "$work/unpacked")
[[ $(echo "$top" | wc -l) == 1 && -d $work/unpacked/$top ]] || fail "the ZIP holds more than one folder: $top"
folder=$work/unpacked/$top
# shellcheck disable=SC2012 # likewise
[[ $(ls "$folder" | LC_ALL=C sort | tr '\n' ' ') == "BUILT-WITH.txt DIFFERENCES.txt LICENSE.txt NOTICE.txt README.txt kirven.cdx.json kirven.exe licenses " ]] ||
    fail "the folder holds: $(ls "$folder" | tr '\n' ' ')"
# shellcheck disable=SC2012 # likewise
[[ $(ls "$folder/licenses" | LC_ALL=C sort | tr '\n' ' ') == "GPL-3.txt gcc.copyright.txt mingw-w64.copyright.txt " ]] ||
    fail "the licenses folder holds: $(ls "$folder/licenses" | tr '\n' ' ')"
grep -q 'winpthreads' "$folder/licenses/mingw-w64.copyright.txt" || fail "no winpthreads notice"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$folder/licenses/gcc.copyright.txt" || fail "no GCC Runtime Library Exception"
grep -q '^mingw-w64 (CRT, winpthreads): *[0-9]' "$folder/BUILT-WITH.txt" || fail "BUILT-WITH.txt names no mingw-w64 version"
grep -Eq $'^GCC \\(libstdc\\+\\+, libgcc\\): *[0-9]+\\.[0-9]+\\.[0-9]+\r$' "$folder/BUILT-WITH.txt" ||
    fail "BUILT-WITH.txt names no whole GCC version: $(grep '^GCC' "$folder/BUILT-WITH.txt")"
grep -q "\"content\" : \"$(sha256sum <"$folder/kirven.exe" | cut -d' ' -f1)\"" "$folder/kirven.cdx.json" ||
    fail "kirven.cdx.json does not name kirven.exe's checksum"
for text in README.txt DIFFERENCES.txt LICENSE.txt NOTICE.txt BUILT-WITH.txt licenses/GPL-3.txt licenses/gcc.copyright.txt \
    licenses/mingw-w64.copyright.txt; do
    [[ -s $folder/$text ]] || {
        fail "$text is empty"
        continue
    }
    # Every line ends with CR LF, and no CR stands alone.
    [[ $(tr -cd '\n' <"$folder/$text" | wc -c) == $(grep -c $'\r$' "$folder/$text") ]] ||
        fail "$text has lines without CR LF"
done
grep -q "MIT License" "$folder/LICENSE.txt" || fail "LICENSE.txt is not the licence"

# A normal run in a folder of its own: the exact bytes of the redirected
# output and of the count file.
mkdir "$work/normal"
records 7 >"$work/normal/POP.TXT"
(cd "$work/normal" && wine "$folder/kirven.exe" </dev/null >"$work/normal.out")
status=$?
[[ $status == 0 ]] || fail "normal run: status $status"
cmp -s "$work/normal.out" <(kirven_normal_output ' 7 ') || {
    fail "normal run: output"
    od -c "$work/normal.out" | tail -4
}
cmp -s "$work/normal/KIRVEN.DAT" <(printf ' 7 \r\n') || fail "normal run: KIRVEN.DAT"

# A failure: the report after the output, the error number as the status.
mkdir -p "$work/failure/POP.TXT"
(cd "$work/failure" && wine "$folder/kirven.exe" </dev/null >"$work/failure.out")
status=$?
[[ $status == 75 ]] || fail "failure: status $status"
cmp -s "$work/failure.out" <(kirven_head && printf '\r\n%s\r\n' "$(kirven_report_row 75 poprecs_open)") || {
    fail "failure: output"
    od -c "$work/failure.out" | tail -4
}
[[ -e $work/failure/KIRVEN.DAT ]] && fail "failure: KIRVEN.DAT written"

# The batch file of README.txt, as it is printed there (indented by four),
# run by wine's cmd with kirven.exe found on the PATH.
sed -n '/^    @echo off/,/^    echo POP.TXT has/p' "$folder/README.txt" | sed 's/^    //' >"$work/count.cmd"
[[ -s $work/count.cmd ]] || fail "README.txt: no batch file found"
export WINEPATH
WINEPATH=$(winepath -w "$folder" 2>/dev/null)
mkdir "$work/batch-ok" "$work/batch-fails"
records 3 >"$work/batch-ok/POP.TXT"
mkdir "$work/batch-fails/POP.TXT"
for case in ok fails; do
    (cd "$work" && wine cmd /c count.cmd "$(winepath -w "$work/batch-$case")" </dev/null \
        >"$work/batch-$case.out" 2>"$work/batch-$case.err")
    echo $? >"$work/batch-$case.status"
done
[[ $(tr -d '\r' <"$work/batch-ok.out") == "POP.TXT has 3 rows" ]] ||
    {
        fail "batch file: output"
        cat -A "$work/batch-ok.out" "$work/batch-ok.err"
    }
[[ $(cat "$work/batch-ok.status") == 0 ]] || fail "batch file: status $(cat "$work/batch-ok.status")"
[[ $(cat "$work/batch-fails.status") == 75 ]] || fail "batch file, failing run: status $(cat "$work/batch-fails.status")"
tr -d '\r' <"$work/batch-fails.err" | grep -qx "kirven failed with error 75:" ||
    {
        fail "batch file, failing run: message"
        cat -A "$work/batch-fails.err"
    }
tr -d '\r' <"$work/batch-fails.err" | grep -qxF "$(kirven_report_row 75 poprecs_open)" ||
    fail "batch file, failing run: the report is not shown"

((failed == 0)) && echo "the package checks passed"
exit $failed
