#!/usr/bin/env bash
# The README's pictures of the screen, taken from a real terminal: xterm on
# a virtual X display (Xvfb), 80 x 25, the core font 9x15, light grey on
# black. Two runs of kirven: a normal one on seven rows (the picture once it
# has ended), and one whose POP.TXT is a directory (the picture while it
# waits at the key prompt after the error report). Each picture is xwd's
# image of the xterm window, as PNG (netpbm), written to docs/pictures/.
#
#   tools/screen-pictures.sh [--check] [KIRVEN]     default KIRVEN: build/release/kirven
#
# With --check, the pictures are taken in a scratch folder and compared byte
# for byte with those in docs/pictures/: CI's check that they still show
# what the program draws. Needs xvfb, xterm, x11-apps (xwd), netpbm and
# xfonts-base (tools/install-deps.sh ci installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

check=0
if [[ ${1:-} == --check ]]; then
    check=1
    shift
fi
kirven=$(realpath "${1:-build/release/kirven}")
[[ -x $kirven ]] || {
    echo "screen-pictures: no $kirven (cmake --workflow --preset release builds it)" >&2
    exit 2
}
for tool in Xvfb:xvfb xterm:xterm xwd:x11-apps xwdtopnm:netpbm pnmtopng:netpbm; do
    command -v "${tool%%:*}" >/dev/null || {
        echo "screen-pictures: ${tool%%:*} not found (Debian package ${tool#*:})" >&2
        exit 2
    }
done

work=$(mktemp -d)
server=
cleanup() {
    [[ -n $server ]] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds;
# fails after SECONDS.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

# The display: Xvfb chooses a free one and writes its number.
Xvfb -displayfd 3 -screen 0 800x450x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
wait_for 30 test -s "$work/display" || {
    cat "$work/xvfb.log" >&2
    echo "screen-pictures: Xvfb did not start" >&2
    exit 1
}
DISPLAY=:$(cat "$work/display")
export DISPLAY

# shoot NAME POP-SETUP: runs kirven in xterm in a fresh folder that
# POP-SETUP prepares, waits until the screen holds still (the same image
# twice, 200 ms apart, with kirven either ended or asleep at its key
# prompt), and writes the picture to $work/NAME.png.
shoot() {
    local name=$1 dir=$work/$1
    mkdir "$dir"
    "$2" "$dir"
    # The shell in xterm names its window, runs kirven, records its end
    # and then waits without drawing anything until xterm is closed.
    # shellcheck disable=SC2016 # expanded by that shell
    xterm -geometry 80x25+0+0 -fn 9x15 -fg '#aaaaaa' -bg black -bd black -b 0 +sb -u8 \
        -xrm 'XTerm*cursorBlink: false' -xrm 'XTerm*allowTitleOps: false' \
        -e sh -c 'cd "$1" && echo "$$" >shell && echo "$WINDOWID" >window && { "$2"; echo $? >status; exec cat; }' \
        sh "$dir" "$kirven" </dev/null >/dev/null 2>&1 &
    local terminal=$!
    wait_for 30 test -s "$dir/window" || {
        echo "screen-pictures: xterm did not start" >&2
        exit 1
    }
    local window previous=
    window=$(cat "$dir/window")
    at_rest() {
        local run state
        [[ -e $dir/status ]] && return 0
        # kirven, the shell's child, in the terminal's foreground.
        run=$(pgrep -P "$(cat "$dir/shell")") || return 1
        state=$(awk '{ print $3 }' "/proc/$run/stat" 2>/dev/null) || return 1
        [[ $state == S ]]
    }
    still() {
        at_rest || return 1
        xwd -silent -id "$window" >"$dir/shot.xwd" || return 1
        if [[ -n $previous ]] && cmp -s "$dir/shot.xwd" "$previous"; then
            return 0
        fi
        cp "$dir/shot.xwd" "$dir/previous.xwd"
        previous=$dir/previous.xwd
        sleep 0.2
        return 1
    }
    wait_for 30 still || {
        echo "screen-pictures: the screen of the $name run did not hold still" >&2
        exit 1
    }
    xwdtopnm "$dir/shot.xwd" 2>/dev/null | pnmtopng -compression 9 2>/dev/null >"$work/$name.png"
    kill "$terminal" 2>/dev/null || true
    wait "$terminal" 2>/dev/null || true
}

seven_rows() {
    local i
    for ((i = 0; i < 7; i++)); do
        printf 'A'
        head -c 362 /dev/zero | tr '\0' x
    done >"$1/POP.TXT"
}
pop_is_a_folder() { mkdir "$1/POP.TXT"; }

shoot normal-run seven_rows
shoot error-report pop_is_a_folder

pictures=$root/docs/pictures
if ((check)); then
    failed=0
    for name in normal-run error-report; do
        cmp -s "$work/$name.png" "$pictures/$name.png" || {
            echo "screen-pictures: docs/pictures/$name.png is not what kirven draws now (tools/screen-pictures.sh makes it again)" >&2
            failed=1
        }
    done
    ((failed == 0)) && echo "screen-pictures: the pictures match"
    exit "$failed"
fi
mkdir -p "$pictures"
cp "$work/normal-run.png" "$work/error-report.png" "$pictures/"
echo "screen-pictures: wrote docs/pictures/normal-run.png and docs/pictures/error-report.png"
