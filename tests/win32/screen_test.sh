#!/usr/bin/env bash
# kirven.exe on a console: wine's console in tmux panes of chosen sizes. The
# screen after a normal run, cell attributes included; the key prompt after
# an error (any key ends it, Ctrl-C too, and is not shown); keys typed during
# the run (neither shown nor taken for the key at the prompt); and the clear
# screen with standard output redirected. When the Linux build is given too,
# every pane must look the same as the Linux build's in a pane of the same
# size, attributes included.
# Usage: screen_test.sh KIRVEN_EXE [LINUX_KIRVEN [PIPE_READER_EXE]]. Exits 77
# (skipped) without tmux or wine.
set -u
# The program's fixed texts, the tests' one copy of them.
# shellcheck source=tests/support/texts.sh
source "$(dirname "$0")/../support/texts.sh"
exe=${1:-}
linux_bin=${2:-}
pipe_reader=${3:-}
if ! command -v tmux >/dev/null || ! command -v wine >/dev/null || [[ ! -f $exe ]]; then
    echo "skipped: needs tmux, wine and kirven.exe"
    exit 77
fi
exe=$(realpath "$exe")
[[ -n $linux_bin && -x $linux_bin ]] && linux_bin=$(realpath "$linux_bin") || linux_bin=
[[ -n $pipe_reader && -f $pipe_reader ]] && pipe_reader=$(realpath "$pipe_reader") || pipe_reader=
export WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/kirven-screen.XXXXXX")
socket="kirven-win-screen-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failed=0

fail() {
    echo "FAIL $*"
    failed=1
}

# wait_for TEST SECONDS: polls TEST (a command) until it holds or time runs out.
wait_for() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        eval "$1" && return 0
        sleep 0.2
    done
    eval "$1"
}

records() {
    local record
    record=$(
        printf 'A'
        head -c 362 /dev/zero | tr '\0' x
    )
    for ((i = 0; i < $1; i++)); do printf '%s' "$record"; done
}

# start NAME COLUMNS ROWS COMMAND: a pane of that size that fills its screen
# with lines first, then runs COMMAND in the case's directory and keeps the
# pane open with the exit status in NAME.status. The pane is named by its id
# from then on (pane NAME), never by its session's name.
declare -A pane_ids
start() {
    local name=$1 columns=$2 rows=$3 command=$4
    pane_ids[$name]=$(tmux -L "$socket" -f /dev/null new-session -d -P -F '#{pane_id}' -s "$name" \
        -x "$columns" -y "$rows" \
        "cd '$work/$name' && seq 100 199 && $command; echo \$? >'$work/$name.status'; sleep 600")
}
pane() { echo "${pane_ids[$1]}"; }
screen_of() { tmux -L "$socket" capture-pane -p -t "$(pane "$1")" | sed 's/ *$//'; }
# The screen with its cells' attributes as escape sequences; the normal
# attribute (07h, light grey on black) is the terminal's default and has none.
attributes_of() { tmux -L "$socket" capture-pane -e -p -t "$(pane "$1")" | sed 's/ *$//'; }
plain_attributes() { ! attributes_of "$1" | grep -q $'\e'; }
pane_pid() { tmux -L "$socket" display -p -t "$(pane "$1")" '#{pane_pid}'; }
cursor_of() { tmux -L "$socket" display -p -t "$(pane "$1")" '#{cursor_x} #{cursor_y} #{cursor_flag}'; }
ended() { [[ -s $work/$1.status ]]; }

# A normal run on an 80 x 25 console: the table of rows, the cursor in row 8, column 1, shown again.
mkdir -p "$work/normal"
records 3 >"$work/normal/POP.TXT"
start normal 80 25 "wine '$exe'"
wait_for "ended normal" 60 || fail "normal: the run did not end"
expected=$(
    kirven_normal_rows 3
    for i in $(seq 8 25); do echo; done
)
[[ $(screen_of normal) == "$expected" ]] || {
    fail "normal: screen"
    screen_of normal | cat -A | head -10
}
[[ $(cursor_of normal) == "0 7 1" ]] || fail "normal: cursor $(cursor_of normal), expected column 1, row 8, shown"
plain_attributes normal || {
    fail "normal: cells not in the normal attribute"
    attributes_of normal | cat -A | head -8
}
[[ $(cat "$work/normal.status") == 0 ]] || fail "normal: status $(cat "$work/normal.status")"

# An error on a console: the report, then the key prompt with the cursor
# hidden. Any key ends the wait, and is not shown: a letter, Ctrl-C (the
# console hands it over as a control event, not as a key), and Ctrl-\ where
# the terminal does not make it a quit signal (below).
# prompt_screen REPORT: the whole screen of a run that failed before its
# count ended, at the key prompt and after it alike.
prompt_screen() {
    printf '%s\n' "$text_counting" "" "$text_wait" "" "" "$1" "" "$text_prompt"
    for i in $(seq 9 25); do echo; done
}
# shellcheck disable=SC1003 # tmux's name of Ctrl-\, backslashes and all
for key in q C-c 'C-\\'; do
    name=prompt-$(echo "$key" | tr -dc 'a-zA-Z')
    mkdir -p "$work/$name/POP.TXT"
    stty_quit=
    [[ $key == 'C-\\' ]] && stty_quit="stty quit undef && "
    start "$name" 80 25 "${stty_quit}wine '$exe'"
done
# shellcheck disable=SC1003 # tmux's name of Ctrl-\, backslashes and all
for key in q C-c 'C-\\'; do
    name=prompt-$(echo "$key" | tr -dc 'a-zA-Z')
    wait_for "screen_of $name | grep -qF '$text_prompt'" 60 || fail "$name: no key prompt"
    [[ $(screen_of "$name" | sed -n 6p) == "$(kirven_report_row 75 poprecs_open)" ]] ||
        fail "$name: report row: $(screen_of "$name" | sed -n 6p)"
    [[ $(screen_of "$name" | sed -n 8p) == "$text_prompt" ]] || fail "$name: prompt row"
    [[ $(cursor_of "$name") == "31 7 0" ]] || fail "$name: cursor $(cursor_of "$name") while waiting"
    plain_attributes "$name" || fail "$name: cells not in the normal attribute"
    tmux -L "$socket" send-keys -t "$(pane "$name")" "$key"
    wait_for "ended $name" 20 || fail "$name: $key did not end the wait"
    [[ $(cat "$work/$name.status" 2>/dev/null) == 75 ]] || fail "$name: status $(cat "$work/$name.status" 2>/dev/null)"
    [[ $(screen_of "$name") == "$(prompt_screen "$(kirven_report_row 75 poprecs_open)")" ]] ||
        {
            fail "$name: the screen at the end (the key shown?)"
            screen_of "$name" | head -10
        }
    [[ $(cursor_of "$name") == "0 8 1" ]] || fail "$name: cursor $(cursor_of "$name") at the end"
done

# Keys typed during the run: not shown, not stopping it (Ctrl-C among them),
# and thrown away at the key prompt, which waits for a key typed after it.
# The run is held (SIGSTOP) while "Please wait ..." is on the screen, so that
# the keys come before the prompt however fast the count is; 32767 rows then
# end it with 63. A run that got past the count before it could be held is
# tried again.
typeahead_once() {
    local name=$1 pid
    mkdir -p "$work/$name"
    cp "$work/wraps.POP.TXT" "$work/$name/POP.TXT"
    start "$name" 80 25 "wine '$exe'"
    # wine becomes kirven.exe's process, a child of the pane's shell; it is
    # held the moment the wait notice shows (looked for more often than
    # wait_for looks, since the count takes only a moment).
    local deadline=$((SECONDS + 60))
    until screen_of "$name" | grep -qF "$text_wait"; do
        ((SECONDS < deadline)) || return 2
        sleep 0.02
    done
    pid=$(pgrep -P "$(pane_pid "$name")")
    [[ -n $pid ]] || return 1
    kill -STOP "$pid"
    if screen_of "$name" | grep -q 'Bad record number'; then
        kill -CONT "$pid"
        return 1
    fi
    tmux -L "$socket" send-keys -t "$(pane "$name")" x y z C-c a b Enter
    kill -CONT "$pid"
    wait_for "screen_of $name | grep -qF '$text_prompt'" 60 || return 2
    return 0
}
records 32767 >"$work/wraps.POP.TXT"
held=
for try in 1 2 3; do
    typeahead_once "typeahead-$try"
    case $? in
        0)
            held=typeahead-$try
            break
            ;;
        2)
            fail "typeahead-$try: no key prompt"
            break
            ;;
    esac
done
if [[ -n $held ]]; then
    [[ $(screen_of "$held" | sed -n 6p) == "$(kirven_report_row 63 poprecs_get)" ]] ||
        fail "typeahead: report row: $(screen_of "$held" | sed -n 6p)"
    [[ $(screen_of "$held") == "$(prompt_screen "$(kirven_report_row 63 poprecs_get)")" ]] ||
        {
            fail "typeahead: keys were shown"
            screen_of "$held" | head -10
        }
    # The keys typed before the prompt must not end it: it still waits after
    # it has had every chance to take them.
    wait_for "ended $held" 2 && fail "typeahead: the keys typed during the run ended the key prompt"
    tmux -L "$socket" send-keys -t "$(pane "$held")" q
    wait_for "ended $held" 20 || fail "typeahead: a key did not end the wait"
    [[ $(cat "$work/$held.status" 2>/dev/null) == 63 ]] || fail "typeahead: status $(cat "$work/$held.status" 2>/dev/null)"
else
    fail "typeahead: the run could not be held before its end in three tries"
fi

# Keys typed during a normal run stay for the shell: cmd, reading again once
# the run has ended, runs the line typed while the run waited for its FIFO
# (the keys go back into the console's input at the end; lost there, cmd
# would never make typed.txt).
# The test holds the FIFO open for reading and writing the whole time, so
# that no open of it waits and no byte is lost to an open that is closed
# again; a record whose first byte is below 32 ends the count.
mkdir -p "$work/keeps"
mkfifo "$work/keeps/POP.TXT"
exec 9<>"$work/keeps/POP.TXT"
start keeps 80 25 "wine cmd"
if wait_for "screen_of keeps | grep -q '>\$'" 60; then
    tmux -L "$socket" send-keys -t "$(pane keeps)" "$(winepath -w "$exe")" Enter
    if wait_for "screen_of keeps | grep -qF '$text_wait'" 60; then
        tmux -L "$socket" send-keys -t "$(pane keeps)" 'echo typed> typed.txt' Enter
        {
            records 1
            printf '\037%362s' ''
        } >&9
        wait_for "[[ -f '$work/keeps/KIRVEN.DAT' ]]" 60 || fail "keeps: the run did not end"
        wait_for "[[ -f '$work/keeps/typed.txt' ]]" 30 || fail "keeps: cmd did not get the line typed during the run"
    else
        fail "keeps: no wait notice"
    fi
    tmux -L "$socket" send-keys -t "$(pane keeps)" exit Enter
else
    fail "keeps: no prompt from cmd"
fi
exec 9>&-

# Keys typed during a run that ends with the key prompt are thrown away
# there, for good: cmd does not get them afterwards. KIRVEN.DAT is a
# directory, so the run fails once POP.TXT is read; the line typed after
# the prompt shows that cmd reads again, and the one typed before must not
# have run by then.
mkdir -p "$work/drops/KIRVEN.DAT"
mkfifo "$work/drops/POP.TXT"
exec 9<>"$work/drops/POP.TXT"
start drops 80 25 "wine cmd"
if wait_for "screen_of drops | grep -q '>\$'" 60; then
    tmux -L "$socket" send-keys -t "$(pane drops)" "$(winepath -w "$exe")" Enter
    if wait_for "screen_of drops | grep -qF '$text_wait'" 60; then
        tmux -L "$socket" send-keys -t "$(pane drops)" 'echo typed> typed.txt' Enter
        printf '\037%362s' '' >&9
        if wait_for "screen_of drops | grep -qF '$text_prompt'" 60; then
            tmux -L "$socket" send-keys -t "$(pane drops)" q
            tmux -L "$socket" send-keys -t "$(pane drops)" 'echo after> after.txt' Enter
            wait_for "[[ -f '$work/drops/after.txt' ]]" 60 || fail "drops: cmd did not read again after the run"
            [[ -f $work/drops/typed.txt ]] && fail "drops: a line typed before the key prompt reached cmd"
        else
            fail "drops: no key prompt"
        fi
    else
        fail "drops: no wait notice"
    fi
    tmux -L "$socket" send-keys -t "$(pane drops)" exit Enter
else
    fail "drops: no prompt from cmd"
fi
exec 9>&-

# Standard input redirected: the report on the screen, no prompt, no wait.
mkdir -p "$work/stdin/POP.TXT"
start stdin 80 25 "wine '$exe' </dev/null"
wait_for "ended stdin" 60 || fail "stdin: the run waited"
[[ $(screen_of stdin | sed -n 6p) == "$(kirven_report_row 75 poprecs_open)" ]] ||
    fail "stdin: report row: $(screen_of stdin | sed -n 6p)"
screen_of stdin | grep -qF "$text_prompt" && fail "stdin: a key prompt"
[[ $(cursor_of stdin) == "0 6 1" ]] || fail "stdin: cursor $(cursor_of stdin) at the end"

# Standard output redirected: the screen is cleared all the same, the texts go to the file.
mkdir -p "$work/redirected"
records 2 >"$work/redirected/POP.TXT"
start redirected 80 25 "wine '$exe' >'$work/redirected.out'"
wait_for "ended redirected" 60 || fail "redirected: the run did not end"
[[ -z $(attributes_of redirected | tr -d '\n') ]] || {
    fail "redirected: screen not blank"
    attributes_of redirected | cat -A | head -5
}
expected_bytes=$(kirven_normal_output ' 2 ' | od -An -c)
[[ $(od -An -c "$work/redirected.out") == "$expected_bytes" ]] || fail "redirected: bytes"

# Standard output into a pipe whose reader writes on the same console
# (`kirven | more`): after the clear the console's cursor is the reader's,
# and the run moves it no more. Each reader writes the first 60 bytes while
# the run goes on and the rest once it has ended; all of it stands in order
# from row 1, nothing written over. Two readers: one on the terminal itself
# (head and cat), and a Windows program on the console that kirven.exe
# shares, as more is (pipe_reader_win32.cpp).
expected=$(
    kirven_normal_rows 2
    for i in $(seq 8 25); do echo; done
)
readers=(pipe-terminal)
if [[ -n $pipe_reader ]]; then
    readers+=(pipe-console)
else
    fail "pipe-console: no pipe reader given"
fi
for name in "${readers[@]}"; do
    mkdir -p "$work/$name"
    records 2 >"$work/$name/POP.TXT"
    if [[ $name == pipe-terminal ]]; then
        start "$name" 80 25 "{ wine '$exe'; echo \$? >'$work/$name.run'; } |
            { head -c 60; until [ -s '$work/$name.run' ]; do sleep 0.1; done; cat; }"
    else
        # The reader starts the kirven.exe beside it.
        cp "$exe" "$pipe_reader" "$work/$name/"
        start "$name" 80 25 "wine ./$(basename "$pipe_reader"); echo \$? >'$work/$name.run'"
    fi
done
for name in "${readers[@]}"; do
    wait_for "ended $name" 60 || fail "$name: the run did not end"
    [[ $(screen_of "$name") == "$expected" ]] || {
        fail "$name: the reader's text was written over"
        screen_of "$name" | head -8
    }
    [[ $(cat "$work/$name.run" 2>/dev/null) == 0 ]] || fail "$name: status $(cat "$work/$name.run" 2>/dev/null)"
done

# The console in a colour of the user's (`color 1e`, yellow on blue): the
# report and the key prompt are in 07h as every other cell is, and the
# console has the user's colour again after the run (cmd's "after").
# (A copy in the case's folder, which cmd finds there: a quoted path would
# reach cmd with its quotes escaped.)
mkdir -p "$work/colour/POP.TXT"
cp "$exe" "$work/colour/kirven.exe"
start colour 80 25 "wine cmd /c 'color 1e & kirven.exe & echo after'"
wait_for "screen_of colour | grep -qF '$text_prompt'" 60 || fail "colour: no key prompt"
[[ $(attributes_of colour | head -8) == "$(prompt_screen "$(kirven_report_row 75 poprecs_open)" | head -8)" ]] || {
    fail "colour: the texts not all in the normal attribute"
    attributes_of colour | head -8 | cat -A
}
tmux -L "$socket" send-keys -t "$(pane colour)" q
wait_for "screen_of colour | grep -qx after" 20 || fail "colour: the key did not end the wait"
[[ $(attributes_of colour | sed -n 9p) == $'\e['*after ]] || {
    fail "colour: the console's own colour not put back"
    attributes_of colour | sed -n 9p | cat -A
}

# Small consoles, where the text window scrolls (on 80 x 2 a window of one
# row) and a 40-column row wraps: the same screen and cursor as the Linux
# build's.
if [[ -n $linux_bin ]]; then
    for size in "40 25" "80 6" "40 8" "40 5" "80 2"; do
        read -r columns rows <<<"$size"
        for build in linux windows; do
            name="small-${columns}x${rows}-$build"
            mkdir -p "$work/$name"
            records 7 >"$work/$name/POP.TXT"
            if [[ $build == linux ]]; then start "$name" "$columns" "$rows" "'$linux_bin'"; else start "$name" "$columns" "$rows" "wine '$exe'"; fi
        done
        for build in linux windows; do
            wait_for "ended small-${columns}x${rows}-$build" 60 || fail "${columns}x${rows} $build: the run did not end"
        done
        if [[ $(attributes_of "small-${columns}x${rows}-linux") != $(attributes_of "small-${columns}x${rows}-windows") ||
        $(cursor_of "small-${columns}x${rows}-linux") != $(cursor_of "small-${columns}x${rows}-windows") ]]; then
            fail "${columns}x${rows}: the builds' screens differ"
            diff <(
                attributes_of "small-${columns}x${rows}-linux" | cat -A
                cursor_of "small-${columns}x${rows}-linux"
            ) \
                <(
                    attributes_of "small-${columns}x${rows}-windows" | cat -A
                    cursor_of "small-${columns}x${rows}-windows"
                )
        fi
    done
else
    echo "note: no Linux build given, the small consoles are not compared"
fi

[[ -n ${KIRVEN_SHOW_SCREENS:-} ]] && for s in $(tmux -L "$socket" list-sessions -F "#{session_name}"); do
    echo "== $s $(cursor_of "$s")"
    screen_of "$s"
done
((failed == 0)) && echo "all screen checks passed"
exit $failed
