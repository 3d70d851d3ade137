#!/usr/bin/env bash
# kirven.exe's resources, as the PE file holds them: a version resource
# (type 16) with the project's version, product name and licence, and an
# application manifest (type 24, resource 1) that asks for long paths, names
# Windows 10 and 11 and chooses UTF-8 as the ANSI code page; objdump shows
# the resource directory, windres reads the resources back as text. Then
# kirven.exe, with them, still runs under wine.
#
#   resources_test.sh KIRVEN_EXE VERSION OBJDUMP WINDRES
# Exits 77 (skipped) when wine is missing, after the resource checks.
set -u
exe=$1 version=$2 objdump=$3 windres=$4
failed=0
fail() {
    echo "FAIL $*"
    failed=1
}

directory=$("$objdump" -p "$exe" | sed -n '/The .rsrc Resource Directory/,/^$/p')
grep -q 'Entry: ID: 0x000010' <<<"$directory" || fail "no version resource (type 16) in $exe"
grep -q 'Entry: ID: 0x000018' <<<"$directory" || fail "no manifest (type 24) in $exe"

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
[[ ${said%%$'\n'*} == "kirven $version" ]] || fail "kirven.exe --version says '$said'"
exit $failed
