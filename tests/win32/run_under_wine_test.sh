#!/usr/bin/env bash
# run_under_wine.sh starts again only a program that wrote nothing and
# failed; a program that wrote anything, failing or not, runs once, and its
# status and output are passed on as they are.
set -u
runner=$(dirname "$0")/run_under_wine.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case_of NAME EXPECTED-STATUS EXPECTED-STARTS EXPECTED-OUTPUT SCRIPT: SCRIPT
# run as `sh -c` with the count of its earlier starts in $1.
case_of() {
    local name=$1 status=$2 starts=$3 output=$4 script=$5 got got_status got_starts
    rm -f "$work/starts"
    got=$("$runner" sh -c "n=\$(cat '$work/starts' 2>/dev/null || echo 0); echo \$((n + 1)) >'$work/starts'; set -- \$n; $script" 2>/dev/null)
    got_status=$?
    got_starts=$(cat "$work/starts")
    if [[ $got_status != "$status" || $got_starts != "$starts" || $got != "$output" ]]; then
        echo "FAIL $name: status $got_status, $got_starts starts, output '$got'"
        failed=1
    fi
}

case_of "started at once" 0 1 "ran" 'echo ran'
case_of "failed after writing" 1 1 "[  FAILED  ]" 'echo "[  FAILED  ]"; exit 1'
# shellcheck disable=SC2016 # $1 is the script's own, set by case_of
case_of "not started once" 0 2 "ran" '[ "$1" -ge 1 ] || exit 5; echo ran'
case_of "never started" 5 3 "" 'exit 5'
case_of "done without a word" 0 1 "" 'exit 0'
exit "$failed"
