#!/usr/bin/env bash
# kirven.exe on a console: wine's console in tmux panes of chosen sizes. The
# screen after a normal run, the key prompt after an error (Ctrl-C ignored,
# the key not shown), and the clear screen with standard output redirected.
# When the Linux build is given too, every pane must look the same as the
# Linux build's in a pane of the same size.
# Usage: screen_test.sh KIRVEN_EXE [LINUX_KIRVEN]. Exits 77 (skipped) without tmux or wine.
set -u
exe=${1:-}
linux_bin=${2:-}
if ! command -v tmux >/dev/null || ! command -v wine >/dev/null || [[ ! -f $exe ]]; then
  echo "skipped: needs tmux, wine and kirven.exe"
  exit 77
fi
exe=$(realpath "$exe")
[[ -n $linux_bin && -x $linux_bin ]] && linux_bin=$(realpath "$linux_bin") || linux_bin=
export WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/kirven-screen.XXXXXX")
socket="kirven-win-screen-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0

fail() { echo "FAIL $*"; failed=1; }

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
  record=$(printf 'A'; head -c 362 /dev/zero | tr '\0' x)
  for ((i = 0; i < $1; i++)); do printf '%s' "$record"; done
}

# start NAME COLUMNS ROWS COMMAND: a pane of that size that fills its screen
# with lines first, then runs COMMAND in the case's directory and keeps the
# pane open with the exit status in NAME.status.
start() {
  local name=$1 columns=$2 rows=$3 command=$4
  tmux -L "$socket" -f /dev/null new-session -d -s "$name" -x "$columns" -y "$rows" \
    "cd '$work/$name' && seq 100 199 && $command; echo \$? >'$work/$name.status'; sleep 600"
}
screen_of() { tmux -L "$socket" capture-pane -p -t "$1" | sed 's/ *$//'; }
cursor_of() { tmux -L "$socket" display -p -t "$1" '#{cursor_x} #{cursor_y} #{cursor_flag}'; }
ended() { [[ -s $work/$1.status ]]; }

# A normal run on an 80 x 25 console: the table of rows, the cursor in row 8, column 1, shown again.
mkdir -p "$work/normal"
records 3 >"$work/normal/POP.TXT"
start normal 80 25 "wine '$exe'"
wait_for "ended normal" 60 || fail "normal: the run did not end"
expected=$(printf '%s\n' "Counting the number of rows in the population file." "" "Please wait ..." "" \
  "Writing to KIRVEN.DAT ..." "" "The number of rows was  3"; for i in $(seq 8 25); do echo; done)
[[ $(screen_of normal) == "$expected" ]] || { fail "normal: screen"; screen_of normal | cat -A | head -10; }
[[ $(cursor_of normal) == "0 7 1" ]] || fail "normal: cursor $(cursor_of normal), expected column 1, row 8, shown"
[[ $(cat "$work/normal.status") == 0 ]] || fail "normal: status $(cat "$work/normal.status")"

# An error on a console: the report, then the key prompt with the cursor
# hidden; Ctrl-C does not end the wait, a key does, and is not shown.
mkdir -p "$work/prompt/POP.TXT"
start prompt 80 25 "wine '$exe'"
wait_for "screen_of prompt | grep -q 'Hit any key to return to system'" 60 || fail "prompt: no key prompt"
[[ $(screen_of prompt | sed -n 6p) == "Path/File access error in module POPRECS  at address 0F61:0031" ]] ||
  fail "prompt: report row: $(screen_of prompt | sed -n 6p)"
[[ $(screen_of prompt | sed -n 8p) == "Hit any key to return to system" ]] || fail "prompt: prompt row"
[[ $(cursor_of prompt) == "31 7 0" ]] || fail "prompt: cursor $(cursor_of prompt) while waiting"
tmux -L "$socket" send-keys -t prompt C-c
sleep 1  # nothing to poll for: the run must still be waiting afterwards
ended prompt && fail "prompt: Ctrl-C ended the run"
tmux -L "$socket" send-keys -t prompt q
wait_for "ended prompt" 20 || fail "prompt: a key did not end the wait"
[[ $(cat "$work/prompt.status" 2>/dev/null) == 75 ]] || fail "prompt: status"
screen_of prompt | grep -q q && fail "prompt: the key was shown"
[[ $(cursor_of prompt) == "0 8 1" ]] || fail "prompt: cursor $(cursor_of prompt) at the end"

# Standard input redirected: the report on the screen, no prompt, no wait.
mkdir -p "$work/stdin/POP.TXT"
start stdin 80 25 "wine '$exe' </dev/null"
wait_for "ended stdin" 60 || fail "stdin: the run waited"
[[ $(screen_of stdin | sed -n 6p) == "Path/File access error in module POPRECS  at address 0F61:0031" ]] ||
  fail "stdin: report row: $(screen_of stdin | sed -n 6p)"
screen_of stdin | grep -q "Hit any key" && fail "stdin: a key prompt"
[[ $(cursor_of stdin) == "0 6 1" ]] || fail "stdin: cursor $(cursor_of stdin) at the end"

# Standard output redirected: the screen is cleared all the same, the texts go to the file.
mkdir -p "$work/redirected"
records 2 >"$work/redirected/POP.TXT"
start redirected 80 25 "wine '$exe' >'$work/redirected.out'"
wait_for "ended redirected" 60 || fail "redirected: the run did not end"
[[ -z $(screen_of redirected | tr -d '\n') ]] || { fail "redirected: screen not blank"; screen_of redirected | head -5; }
expected_bytes=$(printf 'Counting the number of rows in the population file.\r\n\r\nPlease wait ...\r\n\r\nWriting to KIRVEN.DAT ...\r\n\r\nThe number of rows was  2 \r\n' | od -An -c)
[[ $(od -An -c "$work/redirected.out") == "$expected_bytes" ]] || fail "redirected: bytes"

# Small consoles, where the text window scrolls and a 40-column row wraps:
# the same screen and cursor as the Linux build's.
if [[ -n $linux_bin ]]; then
  for size in "40 25" "80 6" "40 8" "40 5"; do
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
    if [[ $(screen_of "small-${columns}x${rows}-linux") != $(screen_of "small-${columns}x${rows}-windows") ||
          $(cursor_of "small-${columns}x${rows}-linux") != $(cursor_of "small-${columns}x${rows}-windows") ]]; then
      fail "${columns}x${rows}: the builds' screens differ"
      diff <(screen_of "small-${columns}x${rows}-linux"; cursor_of "small-${columns}x${rows}-linux") \
           <(screen_of "small-${columns}x${rows}-windows"; cursor_of "small-${columns}x${rows}-windows")
    fi
  done
else
  echo "note: no Linux build given, the small consoles are not compared"
fi

[[ -n ${KIRVEN_SHOW_SCREENS:-} ]] && for s in $(tmux -L "$socket" list-sessions -F "#{session_name}"); do echo "== $s $(cursor_of "$s")"; screen_of "$s"; done
((failed == 0)) && echo "all screen checks passed"
exit $failed
