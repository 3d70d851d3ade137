#!/usr/bin/env bash
# What a normal run sends to an 80 x 25 terminal: runs kirven in a tmux pane
# (TERM=screen) under strace, counts the write calls and bytes that reach the
# terminal (standard output), and checks them against two budgets:
#   writes: one per print statement, one for the clear screen, one for the
#           cursor put back at the end (9 + 1 + 1);
#   bytes:  the texts, one clear, one cursor placement for each statement
#           that reaches the screen and one at the end, the cursor hidden and
#           shown once, the normal attribute once.
# Prints the figures with PASS or FAIL; exits 1 when a budget fails, 2 when
# the benchmark cannot run.
#
#   bash bench/terminal_bytes.sh                 build into build/bench and measure
#   KIRVEN_BENCH_BUILD=DIR bash bench/terminal_bytes.sh   another build directory
#   KIRVEN_BINARY=PATH bash bench/terminal_bytes.sh       measure this binary, build nothing
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
readonly columns=80 rows=25 term=screen rows_counted=12

fail_setup() {
    echo "terminal_bytes: $*" >&2
    exit 2
}

for tool in tmux:tmux strace:strace tput:ncurses-bin; do
    command -v "${tool%%:*}" >/dev/null || fail_setup "${tool%%:*} not found (Debian package ${tool#*:})"
done
infocmp "$term" >/dev/null 2>&1 || fail_setup "no terminfo entry for $term"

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
record() { printf '%s' "$1"; head -c 362 /dev/zero | tr '\0' '.'; }
{
    for ((i = 0; i < rows_counted; i++)); do record A; done
    record $'\x1f'
} >"$work/POP.TXT"

env -u TMUX tmux -L "$socket" -f /dev/null new-session -d -x $columns -y $rows -s bench "env PS1='$ ' TERM=$term sh"
tmux -L "$socket" set-option -g status off
tmux -L "$socket" resize-window -t bench -x $columns -y $rows
tmux -L "$socket" send-keys -t bench -l \
    "cd '$work' && TERM=$term strace -f -qq -o trace -e trace=write -xx -s 100000 '$kirven' </dev/null; echo \$? >status"
tmux -L "$socket" send-keys -t bench Enter
for ((i = 0; i < 300; i++)); do
    [[ -s $work/status ]] && break
    sleep 0.05
done
[[ -s $work/status ]] || fail_setup "the run did not end within 15 seconds"
[[ $(cat "$work/status") == 0 ]] || fail_setup "kirven exited with status $(cat "$work/status")"
size=$(tmux -L "$socket" display -p -t bench '#{pane_width}x#{pane_height}')
[[ $size == "${columns}x$rows" ]] || fail_setup "the pane is $size, not ${columns}x$rows"

# Every write to descriptor 1 (the pane's terminal): its bytes as hex pairs.
mapfile -t writes < <(sed -n 's/^\([0-9]* *\)\{0,1\}write(1, "\(\(\\x[0-9a-f][0-9a-f]\)*\)".*/\2/p' "$work/trace")
write_count=${#writes[@]}
byte_count=0
escape_count=0
for w in "${writes[@]}"; do
    ((byte_count += ${#w} / 4)) || true
    ((escape_count += $(grep -o '\\x1b' <<<"$w" | wc -l))) || true
done

# The budget, from the terminal's own capabilities.
capability_length() { TERM=$term tput "$@" | wc -c; }
number_text=$(printf ' %d ' $rows_counted)
text_bytes=$((51 + 15 + 25 + 23 + ${#number_text}))
clear_bytes=$(capability_length clear)
# Where each statement that reaches the screen leaves the cursor (row, column,
# from 1): the clear screen, the 8 prints to the screen, then the end.
placements=(1:1 2:1 3:1 4:1 5:1 6:1 7:1 7:24 8:1 8:1)
placement_bytes=0
for p in "${placements[@]}"; do
    ((placement_bytes += $(capability_length cup $((${p%%:*} - 1)) $((${p##*:} - 1))))) || true
done
hide_bytes=$(capability_length civis)
show_bytes=$(capability_length cnorm)
attribute_bytes=$(capability_length sgr0)
byte_budget=$((text_bytes + clear_bytes + placement_bytes + hide_bytes + show_bytes + attribute_bytes))
write_budget=$((9 + 1 + 1))

verdict() { if (($1 <= $2)); then echo PASS; else echo FAIL; fi; }
echo
echo "Normal run of $rows_counted rows on a ${columns}x$rows terminal (TERM=$term), $kirven"
printf '  %-34s %6s %8s  %s\n' figure measured budget result
printf '  %-34s %6d %8d  %s\n' "write calls to the terminal" "$write_count" "$write_budget" \
    "$(verdict "$write_count" "$write_budget")"
printf '  %-34s %6d %8d  %s\n' "bytes to the terminal" "$byte_count" "$byte_budget" \
    "$(verdict "$byte_count" "$byte_budget")"
echo "  byte budget: texts $text_bytes + clear $clear_bytes + ${#placements[@]} cursor placements $placement_bytes" \
    "+ hide $hide_bytes + show $show_bytes + normal attribute $attribute_bytes"
echo "  escape sequences sent: $escape_count"
echo "  bytes of each write: $(for w in "${writes[@]}"; do printf '%d ' $((${#w} / 4)); done)"

((write_count <= write_budget && byte_count <= byte_budget)) || exit 1
