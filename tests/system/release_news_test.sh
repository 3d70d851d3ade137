#!/usr/bin/env bash
# A release is made only of a dated NEWS entry: tools/release.sh refuses an
# entry "(unreleased)" before it builds anything, unless --snapshot asks for
# a snapshot, and a snapshot's version says that it is one. Run in a scratch
# git repository that holds the release tools and such a NEWS.
#
#   release_news_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/repo/tools" "$work/repo/cmake" "$work/repo/tests/support"
cp "$source_dir/tools/release.sh" "$source_dir/tools/package-common.sh" "$work/repo/tools/"
cp "$source_dir/tests/support/texts.sh" "$work/repo/tests/support/"
cp "$source_dir/cmake/release_version.cmake" "$work/repo/cmake/"
printf 'kirven NEWS\n\nVersion 9.8.7 (unreleased)\n\n* Something.\n\nVersion 9.8.6 (2026-01-01)\n' >"$work/repo/NEWS"
git -C "$work/repo" init -q
git -C "$work/repo" add .
git -C "$work/repo" -c user.name=test -c user.email=test@example.org commit -qm "an undated entry"

status=0
"$work/repo/tools/release.sh" "$work/out" "$work/builds" >"$work/said" 2>&1 || status=$?
fail() {
    echo "FAIL: $*"
    cat "$work/said"
    exit 1
}
[[ $status -eq 1 ]] || fail "release.sh exited $status on an undated NEWS entry, expected 1"
grep -qF "release: FAIL: NEWS's entry 'Version 9.8.7 (unreleased)' has no date" "$work/said" ||
    fail "release.sh did not say why"
[[ -z $(ls -A "$work/out") ]] || fail "release.sh left $(ls "$work/out") in OUT"
[[ ! -e $work/builds/linux-native ]] || fail "release.sh began to build"

said=$(cmake -DVERSION=9.8.7 -DNEWS="$work/repo/NEWS" -P "$source_dir/cmake/release_version.cmake" 2>&1)
[[ $said == "9.8.7~snapshot" ]] || fail "an undated entry's build is version '$said', not 9.8.7~snapshot"
sed -i 's/(unreleased)/(2027-01-04)/' "$work/repo/NEWS"
said=$(cmake -DVERSION=9.8.7 -DNEWS="$work/repo/NEWS" -P "$source_dir/cmake/release_version.cmake" 2>&1)
[[ $said == "9.8.7" ]] || fail "a dated entry's build is version '$said', not 9.8.7"
echo "release_news_test: passed"
