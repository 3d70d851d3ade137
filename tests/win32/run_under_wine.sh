#!/usr/bin/env bash
# Runs a Windows test program under wine: the emulator that ctest and the
# test discovery use for kirven_tests.
#
#   run_under_wine.sh WINE-COMMAND... PROGRAM ARGS...
#
# wine can end at once without having started the program when the machine
# is busy with other wine servers: no output at all and a failing status.
# Such a start is tried again, up to three times. A program that started
# writes a line before anything else (GoogleTest's banner, or the list of
# tests), and once it has written anything it is never run again, whatever
# its outcome, so a test that fails is never hidden by a second run.
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
for attempt in 1 2 3; do
    "$@" | tee "$out"
    status=${PIPESTATUS[0]}
    if ((status == 0)) || [[ -s $out ]]; then
        exit "$status"
    fi
    echo "run_under_wine: status $status before the program wrote anything (start $attempt of 3)" >&2
done
exit "$status"
