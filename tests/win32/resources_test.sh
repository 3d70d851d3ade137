#!/usr/bin/env bash
# kirven.exe's resources, as the PE file holds them: a version resource
# (type 16) with the project's version, product name and licence, and an
# application manifest (type 24, resource 1) that asks for long paths, names
# Windows 10 and 11 and chooses UTF-8 as the ANSI code page; objdump shows
# the resource directory, windres reads the resources back as text; the PE
# header's system and subsystem versions are Windows 10's. Then kirven.exe,
# with them, still runs under wine and says its version (VERSION_TEXT: a
# snapshot's says so).
#
#   resources_test.sh KIRVEN_EXE VERSION OBJDUMP WINDRES [VERSION_TEXT]
# Exits 77 (skipped) when wine is missing, after the resource checks.
set -u
exe=$1 version=$2 objdump=$3 windres=$4 version_text=${5:-$2}
failed=0
fail() {
    echo "FAIL $*"
    failed=1
}

directory=$("$objdump" -p "$exe" | sed -n '/The .rsrc Resource Directory/,/^$/p')
grep -q 'Entry: ID: 0x000010' <<<"$directory" || fail "no version resource (type 16) in $exe"
grep -q 'Entry: ID: 0x000018' <<<"$directory" || fail "no manifest (type 24) in $exe"

# The oldest Windows it is for, as the manifest and README.txt name it:
# Windows 10, NT 10.0, as the system and the subsystem.
header=$("$objdump" -p "$exe")
for field in MajorOSystemVersion MajorSubsystemVersion; do
    grep -Eq "^${field}[[:space:]]+10$" <<<"$header" || fail "$exe's $field is not 10: $(grep "^$field" <<<"$header")"
done
for field in MinorOSystemVersion MinorSubsystemVersion; do
    grep -Eq "^${field}[[:space:]]+0$" <<<"$header" || fail "$exe's $field is not 0: $(grep "^$field" <<<"$header")"
done

resources=$("$windres" -i "$exe" -J coff -O rc) || fail "windres cannot read the resources of $exe"
IFS=. read -r major minor patch <<<"$version"
expected=(
    # the version resource's numbers and texts
    " FILEVERSION $major, $minor, $patch, 0"
    " PRODUCTVERSION $major, $minor, $patch, 0"
    "VALUE \"FileVersion\", \"$version\""
    "VALUE \"ProductVersion\", \"$version\""
    'VALUE "ProductName", "kirven"'
    'VALUE "OriginalFilename", "kirven.exe"'
    'MIT licence'
    # the manifest, as resource 1 of type 24
    '1 24 /* RT_MANIFEST */'
    "name=\"\"kirven\"\" version=\"\"$version.0\"\""
    'supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""'
    '>true</longPathAware>'
    '>UTF-8</activeCodePage>'
    'requestedExecutionLevel level=""asInvoker""'
)
for text in "${expected[@]}"; do
    grep -qF -- "$text" <<<"$resources" || fail "the resources lack: $text"
done

if ! command -v wine >/dev/null; then
    echo "skipped the run: no wine"
    exit $((failed ? 1 : 77))
fi
said=$(WINEDEBUG=-all wine "$exe" --version | tr -d '\r') || fail "kirven.exe --version failed under wine"
[[ ${said%%$'\n'*} == "kirven $version_text" ]] || fail "kirven.exe --version says '$said'"
exit $failed
