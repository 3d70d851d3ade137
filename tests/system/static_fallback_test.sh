#!/usr/bin/env bash
# Configures and builds kirven in a scratch directory on a machine made to
# lack what a static link and the tests need: the static terminfo library
# names a file that is not there, and GoogleTest is not to be found.
# Configuring must say which library is missing and that kirven is linked
# dynamically, and that the tests are left out; the build must then give a
# dynamically linked kirven that runs.
#
#   tests/system/static_fallback_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1
scratch=$2

fail() {
    echo "static_fallback_test: FAIL: $*" >&2
    exit 1
}

rm -rf "$scratch"
log=$scratch.log
cmake -S "$source_dir" -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIRVEN_STATIC=ON \
    -DTINFO_STATIC_LIBRARY=/nonexistent/libtinfo.a -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$log" 2>&1 ||
    {
        cat "$log"
        fail "configuring failed"
    }
# The messages, with their lines joined as CMake wraps them.
messages=$(tr -s ' \n' ' ' <"$log")
for said in "a static link needs libtinfo.a (libncurses-dev)" "kirven is linked dynamically instead" \
    "GoogleTest not found (Debian: libgtest-dev): the unit and black-box tests are not built"; do
    grep -qF "$said" <<<"$messages" || {
        cat "$log"
        fail "configuring did not say: $said"
    }
done
grep -q 'linked as a static PIE' "$log" && fail "configuring claims a static link"
cmake --build "$scratch" --target kirven >"$log" 2>&1 || {
    cat "$log"
    fail "the build failed"
}
[[ ! -e $scratch/tests/kirven_unit_tests && ! -e $scratch/tests/kirven_system_tests ]] || fail "the tests were built without GoogleTest"
LC_ALL=C readelf -d "$scratch/kirven" | grep -q 'NEEDED.*libtinfo' || fail "kirven is not linked with the shared terminfo library"
version=$("$scratch/kirven" --version) || fail "the dynamic kirven does not run"
[[ $version == "kirven "* ]] || fail "the dynamic kirven says '$version'"
rm -rf "$scratch" "$log"
