#!/usr/bin/env bash
# What a normal run sends to an 80 x 25 terminal, for every terminal type
# that the tests use: runs kirven in a tmux pane under strace with each TERM,
# counts the write calls, the bytes and the pad bytes (NUL) that reach the
# terminal (standard output), and checks them against budgets taken from the
# terminal's own description (tput, padding left out):
#   writes: one for the clear screen, one per print statement that reaches
#           the screen (8), and one at the end where the terminal has a
#           sequence to show the cursor again;
#   bytes:  the texts, the scroll region set to the whole screen once (csr),
#           the normal attribute and character set once (enacs, shift in
#           where the entry's character-set strings designate or shift sets
#           and the attribute does not shift in itself, and sgr with every
#           attribute off, or sgr0 and rmacs), one clear, the
#           cursor hidden once and shown once (the part of cnorm that undoes
#           civis), and one cursor placement for each statement that ends
#           with a line end (7): the placement that the end would repeat is
#           not sent;
#   padding: none, since every one of these types either declares XON/XOFF
#           flow control or has no padding.
# A terminal that cannot place the cursor (dumb, TERM unset or unknown) gets
# the plain lines: 8 writes (the clear writes nothing), the texts and 7 line
# ends of 2 bytes, no escape sequence.
# Prints a table with PASS or FAIL; exits 1 when a budget fails, 2 when the
# benchmark cannot run.
#
#   bash bench/terminal_bytes.sh                 build into build/bench and measure
#   KIRVEN_BENCH_BUILD=DIR bash bench/terminal_bytes.sh   another build directory
#   KIRVEN_BINARY=PATH bash bench/terminal_bytes.sh       measure this binary, build nothing
#   KIRVEN_BENCH_TERMS="screen xterm" bash bench/terminal_bytes.sh   only these types
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
readonly columns=80 rows=25 rows_counted=12
# The types of the terminal tests; "-" stands for TERM unset.
read -r -a terms <<<"${KIRVEN_BENCH_TERMS:-screen tmux xterm vt100 pcansi linux dumb - kirven-no-such-terminal}"

fail_setup() {
    echo "terminal_bytes: $*" >&2
    exit 2
}

for tool in tmux:tmux strace:strace tput:ncurses-bin infocmp:ncurses-bin; do
    command -v "${tool%%:*}" >/dev/null || fail_setup "${tool%%:*} not found (Debian package ${tool#*:})"
done

if [[ -n ${KIRVEN_BINARY:-} ]]; then
    kirven=$KIRVEN_BINARY
else
    build=${KIRVEN_BENCH_BUILD:-$root/build/bench}
    echo "Building $build (RelWithDebInfo) ..."
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVEN_TESTS=OFF >/dev/null ||
        fail_setup "configure failed"
    cmake --build "$build" --target kirven >/dev/null || fail_setup "build failed"
    kirven=$build/kirven
fi
[[ -x $kirven ]] || fail_setup "$kirven is not an executable"
kirven=$(cd "$(dirname "$kirven")" && pwd)/$(basename "$kirven")

work=$(mktemp -d "${TMPDIR:-/tmp}/kirven-terminal-bytes.XXXXXX")
socket=kirven-bench-$$
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# 12 rows, then a record that ends the count.
record() {
    printf '%s' "$1"
    head -c 362 /dev/zero | tr '\0' '.'
}
{
    for ((i = 0; i < rows_counted; i++)); do record A; done
    record $'\x1f'
} >"$work/POP.TXT"

env -u TMUX tmux -L "$socket" -f /dev/null new-session -d -x $columns -y $rows -s bench "env PS1='$ ' TERM=screen sh"
tmux -L "$socket" set-option -g status off
tmux -L "$socket" resize-window -t bench -x $columns -y $rows
size=$(tmux -L "$socket" display -p -t bench '#{pane_width}x#{pane_height}')
[[ $size == "${columns}x$rows" ]] || fail_setup "the pane is $size, not ${columns}x$rows"

# The bytes of a capability as the terminal gets them, padding left out (tput -x
# clear: without the scrollback clear that tput adds of its own).
capability() {
    local term=$1
    shift
    if [[ $term == - ]]; then
        return
    fi
    TERM=$term tput "$@" 2>/dev/null | tr -d '\0' || true
}
length() { printf '%s' "$1" | wc -c; }

# The texts' bytes, from the tests' copy of them.
# shellcheck source=tests/support/texts.sh
source "$root/tests/support/texts.sh"
number_text=$(printf ' %d ' $rows_counted)
text_bytes=$((${#text_counting} + ${#text_wait} + ${#text_writing} + ${#text_count_said} + ${#number_text}))
failed=0
results=()

for term in "${terms[@]}"; do
    rm -f "$work/trace" "$work/status"
    if [[ $term == - ]]; then
        setting="env -u TERM"
    else
        setting="env TERM=$term"
    fi
    tmux -L "$socket" send-keys -t bench -l \
        "clear; cd '$work' && $setting strace -f -qq -o trace -e trace=write -xx -s 100000 '$kirven' </dev/null; echo \$? >status"
    tmux -L "$socket" send-keys -t bench Enter
    for ((i = 0; i < 300; i++)); do
        [[ -s $work/status ]] && break
        sleep 0.05
    done
    [[ -s $work/status ]] || fail_setup "the run with TERM=$term did not end within 15 seconds"
    [[ $(cat "$work/status") == 0 ]] || fail_setup "kirven exited with status $(cat "$work/status") (TERM=$term)"

    # Every write to descriptor 1 (the pane's terminal): its bytes as hex pairs.
    mapfile -t writes < <(sed -n 's/^\([0-9]* *\)\{0,1\}write(1, "\(\(\\x[0-9a-f][0-9a-f]\)*\)".*/\2/p' "$work/trace")
    write_count=${#writes[@]}
    byte_count=0
    pad_count=0
    escape_count=0
    for w in "${writes[@]}"; do
        ((byte_count += ${#w} / 4)) || true
        ((pad_count += $(grep -o '\\x00' <<<"$w" | wc -l))) || true
        ((escape_count += $(grep -o '\\x1b' <<<"$w" | wc -l))) || true
    done

    if [[ $term != - ]] && infocmp "$term" >/dev/null 2>&1 && [[ -n $(capability "$term" cup 0 0) ]] &&
        [[ -n $(capability "$term" -x clear) ]]; then
        kind=screen
        civis=$(capability "$term" civis)
        cnorm=$(capability "$term" cnorm)
        show=$cnorm
        if [[ $civis =~ ^$'\e'\[\?([0-9\;]+)l$ && $cnorm == *$'\e[?'"${BASH_REMATCH[1]}h"* ]]; then
            show=$'\e[?'"${BASH_REMATCH[1]}h"
        fi
        normal=$(capability "$term" enacs)
        if [[ -n $(capability "$term" sgr 0 0 0 0 0 0 0 0 0) ]]; then
            normal+=$(capability "$term" sgr 0 0 0 0 0 0 0 0 0)
        else
            sgr0=$(capability "$term" sgr0)
            rmacs=$(capability "$term" rmacs)
            normal+=$sgr0
            [[ -n $rmacs && $sgr0 != *"$rmacs"* ]] && normal+=$rmacs
        fi
        # Shift in, where enacs, smacs, rmacs, sgr (either way of the
        # alternate set) or sgr0 designate sets (ESC ( or ESC )) or shift.
        sets=$(capability "$term" enacs)$(capability "$term" smacs)$(capability "$term" rmacs)
        sets+=$(capability "$term" sgr 0 0 0 0 0 0 0 0 0)$(capability "$term" sgr 0 0 0 0 0 0 0 0 1)
        sets+=$(capability "$term" sgr0)
        if [[ $sets == *[$'\x0e\x0f']* || $sets == *$'\e('* || $sets == *$'\e)'* ]] && [[ $normal != *$'\x0f'* ]]; then
            normal+=$'\x0f'
        fi
        normal+=$(capability "$term" csr 0 $((rows - 1)))
        # Left and right margins off, where the entry has them (mgc).
        normal+=$(capability "$term" mgc)
        placement_bytes=0
        for ((row = 1; row <= 7; row++)); do
            ((placement_bytes += $(length "$(capability "$term" cup "$row" 0)"))) || true
        done
        byte_budget=$((text_bytes + $(length "$normal") + $(length "$(capability "$term" -x clear)") + placement_bytes + \
        $(length "$civis") + $(length "$show")))
        write_budget=$((1 + 8 + (${#show} > 0 ? 1 : 0)))
    else
        kind=plain
        byte_budget=$((text_bytes + 7 * 2))
        write_budget=8
    fi
    verdict=PASS
    ((write_count <= write_budget && byte_count <= byte_budget && pad_count == 0)) || verdict=FAIL
    [[ $verdict == PASS ]] || failed=1
    [[ $kind == plain && $escape_count -gt 0 ]] && verdict=FAIL && failed=1
    name=$term
    [[ $term == - ]] && name="(unset)"
    results+=("$(printf '  %-24s %-6s %4d/%-4d %5d/%-5d %4d/0  %4d  %s' "$name" "$kind" "$write_count" "$write_budget" \
        "$byte_count" "$byte_budget" "$pad_count" "$escape_count" "$verdict")")
done

echo
echo "Normal run of $rows_counted rows on a ${columns}x$rows terminal, $kirven"
printf '  %-24s %-6s %9s %11s %6s  %4s  %s\n' TERM output writes bytes pad escapes result
printf '%s\n' "${results[@]}"
echo "  (measured/budget; pad: NUL bytes sent, budget 0; escapes: escape sequences sent)"

((failed == 0)) || exit 1
