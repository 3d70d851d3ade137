#!/usr/bin/env bash
# kirven's benchmark. Builds the release binaries (RelWithDebInfo, -O2: the
# static PIE, and the dynamically linked binary of the Debian package) if
# needed, makes an empty POP.TXT and one of 32766 records of 363 bytes in a
# temporary directory, runs kirven on both and prints a table of figures with
# PASS or FAIL against each budget. Exits 1 when a budget fails, 2 when the
# benchmark itself cannot run.
#
#   bash bench/run.sh                  build into build/bench and measure
#   KIRVEN_BENCH_BUILD=DIR bash bench/run.sh       another build directory
#   KIRVEN_BENCH_MIN_TIME=2 bash bench/run.sh      longer wall-time runs (seconds)
#   KIRVEN_BENCH_KEEP=1 bash bench/run.sh          keep the strace, callgrind and massif files
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIRVEN_BENCH_BUILD:-$root/build/bench}
min_time=${KIRVEN_BENCH_MIN_TIME:-0.5}
readonly records=32766 record_length=363
readonly read_budget=1.0 instruction_budget=60 memory_budget_kib=256 startup_budget=1.2

fail_setup() {
    echo "bench: $*" >&2
    exit 2
}

for tool in cmake:cmake ninja:ninja-build strace:strace valgrind:valgrind setsid:util-linux; do
    command -v "${tool%%:*}" >/dev/null || fail_setup "${tool%%:*} not found (Debian package ${tool#*:})"
done

echo "Building $build (RelWithDebInfo) ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRVEN_BENCH=ON -DKIRVEN_TESTS=OFF \
    >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log" >&2
    fail_setup "configure failed"
}
rm -f "$build.configure.log"
cmake --build "$build" >/dev/null || {
    cmake --build "$build" >&2 || true
    fail_setup "build failed"
}
kirven=$build/kirven
# The Debian package's binary, linked dynamically, where the build makes one
# beside the static kirven: its start-up is shown beside the static one's.
dynamic=$build/dynamic/kirven
[[ -x $dynamic ]] || dynamic=
peak_rss=$build/bench/kirven_peak_rss
wall=$build/bench/kirven_bench
hold_locks=$build/bench/kirven_hold_locks

work=$(mktemp -d "${TMPDIR:-/tmp}/kirven-bench.XXXXXX")
if [[ ${KIRVEN_BENCH_KEEP:-0} == 1 ]]; then
    trap 'echo "(traces and profiles kept in $work)"' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi
mkdir "$work/empty" "$work/full"
: >"$work/empty/POP.TXT"
head -c $((records * record_length)) /dev/zero | tr '\0' 'A' >"$work/full/POP.TXT"

# Every run: in the file's directory, in a new session with no controlling
# terminal (so the screen is not drawn on the caller's terminal), standard
# input and output on /dev/null.
run_in() {
    local dir=$1
    shift
    (cd "$work/$dir" && setsid -w "$@" </dev/null >/dev/null)
}

# The runs must count right, or no figure means anything.
for dir in empty full; do
    run_in "$dir" "$kirven" || fail_setup "kirven failed on the $dir file (status $?)"
    count=0
    [[ $dir == full ]] && count=$records
    printf ' %d \r\n' "$count" | cmp -s - "$work/$dir/KIRVEN.DAT" ||
        fail_setup "kirven wrote a wrong KIRVEN.DAT for the $dir file"
done

# System calls: every read and seek of the whole run; the per-record figures
# are the difference between the full and the empty run over the records.
declare -A reads seeks bytes
for dir in empty full; do
    run_in "$dir" strace -f -qq -s 0 -e signal=none \
        -e trace='/^(read|readv|pread64|preadv|preadv2|lseek|_llseek|llseek)$' \
        -o "$work/strace.$dir" "$kirven" || fail_setup "strace run failed on the $dir file"
    read -r "reads[$dir]" "seeks[$dir]" "bytes[$dir]" < <(awk '
        {
            line = $0
            sub(/^[0-9]+ +/, "", line)
            name = line
            sub(/\(.*/, "", name)
            result = line
            sub(/.*\) += /, "", result)
            if (name ~ /seek/) {
                seeks++
            } else {
                reads++
                if (result + 0 > 0) bytes += result
            }
        }
        END { printf "%d %d %d\n", reads, seeks, bytes }' "$work/strace.$dir")
done

# User-space instructions of the whole run (callgrind counts every
# instruction the process executes outside the kernel, start-up included),
# and of /bin/true in the same directory, the floor of any process's start.
declare -A instructions
runs=(empty full true)
[[ -n $dynamic ]] && runs+=(dynamic)
for dir in "${runs[@]}"; do
    program=$kirven place=$dir
    [[ $dir == true ]] && program=/bin/true place=empty
    [[ $dir == dynamic ]] && program=$dynamic place=empty
    run_in "$place" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$dir" \
        --log-file="$work/callgrind.$dir.log" "$program" || fail_setup "callgrind run of $program failed ($dir)"
    instructions[$dir]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.$dir.log")
    [[ -n ${instructions[$dir]} ]] || fail_setup "no instruction count in $work/callgrind.$dir.log"
done

# Memory: the heap peak (bytes asked of malloc and new, with the allocator's
# own overhead; massif without --pages-as-heap) and the peak resident set
# (ru_maxrss). valgrind cannot put its allocator in place of a statically
# linked one, so for a static binary massif counts the pages mapped instead
# (--pages-as-heap: the heap's, the stack's and the program's own).
heap_figure="peak heap, massif, KiB (full - empty)"
massif_pages=()
if ! LC_ALL=C readelf -l "$kirven" | grep -q 'Requesting program interpreter'; then
    heap_figure="peak pages, massif, KiB (full - empty)"
    massif_pages=(--pages-as-heap=yes)
fi
declare -A heap rss
for dir in empty full; do
    run_in "$dir" valgrind --tool=massif "${massif_pages[@]}" --massif-out-file="$work/massif.$dir" \
        --log-file="$work/massif.$dir.log" "$kirven" || fail_setup "massif run failed on the $dir file"
    heap[$dir]=$(awk -F= '
        /^mem_heap_B=/ { total = $2 }
        /^mem_heap_extra_B=/ { total += $2; if (total > peak) peak = total }
        END { printf "%.1f\n", peak / 1024 }' "$work/massif.$dir")
    # The resident set moves by a few pages from run to run (libraries'
    # pages mapped around each fault): the median of nine runs.
    for _ in 1 2 3 4 5 6 7 8 9; do
        (cd "$work/$dir" && "$peak_rss" "$kirven") || fail_setup "peak RSS run failed on the $dir file"
    done >"$work/rss.$dir"
    rss[$dir]=$(sort -n "$work/rss.$dir" | sed -n 5p)
done

# Wall time, when Google Benchmark was found at configure time.
wall_empty=- wall_full=- wall_bare=- wall_true=- wall_dynamic=-
if [[ -x $wall ]]; then
    while IFS=, read -r name _ real _; do
        case $name in
            *BM_kirven_empty*) wall_empty=$(printf %.2f "$real") ;;
            *BM_kirven_dynamic_empty*) wall_dynamic=$(printf %.2f "$real") ;;
            *BM_kirven_full*) wall_full=$(printf %.2f "$real") ;;
            *BM_bare_pread_loop*) wall_bare=$(printf %.2f "$real") ;;
            *BM_bin_true*) wall_true=$(printf %.2f "$real") ;;
        esac
    done < <("$wall" --benchmark_format=csv --benchmark_min_time="$min_time" 2>/dev/null)
fi

# Start-up beside a full table of locks: another process holds whole-file
# locks on files of its own, which the look for locks on POP.TXT and the
# count file reads past (the kernel's table, read whole at each open). The
# same run on the empty file, its instructions and its wall time.
readonly table_locks=10000
locks_instructions=- locks_wall=-
mkdir "$work/locks"
mkfifo "$work/hold.in"
"$hold_locks" "$work/locks" "$table_locks" <"$work/hold.in" >"$work/hold.out" &
holder=$!
exec 9>"$work/hold.in"
for _ in $(seq 600); do
    [[ -s $work/hold.out ]] && break
    sleep 0.1
done
if [[ $(cat "$work/hold.out") == held ]]; then
    run_in empty valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.locks" \
        --log-file="$work/callgrind.locks.log" "$kirven" || fail_setup "callgrind run beside the locks failed"
    locks_instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.locks.log")
    if [[ -x $wall ]]; then
        while IFS=, read -r name _ real _; do
            [[ $name == *BM_kirven_empty* ]] && locks_wall=$(printf %.2f "$real")
        done < <("$wall" --benchmark_format=csv --benchmark_min_time="$min_time" \
            --benchmark_filter='^BM_kirven_empty/' 2>/dev/null)
    fi
fi
exec 9>&-
wait "$holder" || fail_setup "kirven_hold_locks could not hold $table_locks locks"

failed=0
verdict() { # verdict VALUE OP LIMIT
    if awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN { exit !((op == "<=") ? v <= l : v == l) }'; then
        echo PASS
    else
        echo FAIL
        return 1
    fi
}
per_record() { awk -v a="$1" -v b="$2" -v n="$records" -v f="$3" 'BEGIN { printf f, (b - a) / n }'; }
difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f", b - a }'; }

row() { printf '%-44s %12s %12s %12s %-14s %s\n' "$@"; }
rows=()
check() { # check FIGURE EMPTY FULL DERIVED OP LIMIT BUDGET-TEXT
    local result
    result=$(verdict "$4" "$5" "$6") || failed=1
    rows+=("$(row "$1" "$2" "$3" "$4" "$7" "$result")")
}

read_rate=$(per_record "${reads[empty]}" "${reads[full]}" %.3f)
seek_rate=$(per_record "${seeks[empty]}" "${seeks[full]}" %.3f)
byte_rate=$(per_record "${bytes[empty]}" "${bytes[full]}" %.1f)
instruction_rate=$(per_record "${instructions[empty]}" "${instructions[full]}" %.1f)
startup_ratio=$(awk -v k="${instructions[empty]}" -v t="${instructions[true]}" 'BEGIN { printf "%.2f", k / t }')
heap_growth=$(difference "${heap[empty]}" "${heap[full]}")
rss_growth=$(difference "${rss[empty]}" "${rss[full]}")

check "read calls (per record)" "${reads[empty]}" "${reads[full]}" "$read_rate" "<=" "$read_budget" "<= $read_budget"
check "seek calls (per record)" "${seeks[empty]}" "${seeks[full]}" "$seek_rate" "==" 0 "0"
rows+=("$(row "bytes read (per record)" "${bytes[empty]}" "${bytes[full]}" "$byte_rate" "-" "")")
check "user-space instructions (per record)" "${instructions[empty]}" "${instructions[full]}" \
    "$instruction_rate" "<=" "$instruction_budget" "<= $instruction_budget"
# Start-up: a whole run on the empty file against /bin/true's.
result=$(verdict "$startup_ratio" "<=" "$startup_budget") || failed=1
rows+=("$(row "user-space instructions, run (empty / true)" "${instructions[empty]}" "-" "x$startup_ratio" \
    "<= x$startup_budget" "$result")")
if [[ -n $dynamic ]]; then
    dynamic_ratio=$(awk -v k="${instructions[dynamic]}" -v t="${instructions[true]}" 'BEGIN { printf "%.2f", k / t }')
    rows+=("$(row "  the same, linked dynamically (the .deb's)" "${instructions[dynamic]}" "-" "x$dynamic_ratio" "-" "")")
fi
locks_ratio=-
[[ $locks_instructions != - ]] &&
    locks_ratio=$(awk -v k="$locks_instructions" -v t="${instructions[true]}" 'BEGIN { printf "x%.2f", k / t }')
rows+=("$(row "  the same, beside $table_locks locks held" "$locks_instructions" "-" "$locks_ratio" "-" "")")
rows+=("$(row "user-space instructions, /bin/true" "${instructions[true]}" "-" "" "-" "")")
check "$heap_figure" "${heap[empty]}" "${heap[full]}" "$heap_growth" "<=" \
    "$memory_budget_kib" "<= +$memory_budget_kib KiB"
check "peak RSS, median of 9, KiB (full - empty)" "${rss[empty]}" "${rss[full]}" "$rss_growth" "<=" \
    "$memory_budget_kib" "<= +$memory_budget_kib KiB"
loop_cost=-
if [[ $wall_full != - && $wall_bare != - ]]; then
    loop_cost=$(awk -v e="$wall_empty" -v f="$wall_full" -v b="$wall_bare" 'BEGIN { printf "x%.2f", (f - e) / b }')
fi
rows+=("$(row "wall time, kirven run, ms (loop / bare)" "$wall_empty" "$wall_full" "$loop_cost" "-" "")")
locks_cost=-
if [[ $locks_wall != - && $wall_empty != - ]]; then
    locks_cost=$(awk -v l="$locks_wall" -v e="$wall_empty" 'BEGIN { printf "x%.2f", l / e }')
fi
rows+=("$(row "  the same, beside $table_locks locks, ms (/ alone)" "$locks_wall" "-" "$locks_cost" "-" "")")
rows+=("$(row "wall time, bare pread loop, ms" "-" "$wall_bare" "" "-" "")")
start_cost=-
if [[ $wall_empty != - && $wall_true != - ]]; then
    start_cost=$(awk -v e="$wall_empty" -v t="$wall_true" 'BEGIN { printf "x%.2f", e / t }')
fi
rows+=("$(row "wall time, /bin/true, ms (empty run / true)" "$wall_true" "-" "$start_cost" "-" "")")
if [[ -n $dynamic ]]; then
    dynamic_cost=-
    if [[ $wall_dynamic != - && $wall_true != - ]]; then
        dynamic_cost=$(awk -v e="$wall_dynamic" -v t="$wall_true" 'BEGIN { printf "x%.2f", e / t }')
    fi
    rows+=("$(row "wall time, dynamic run, ms (empty run / true)" "$wall_dynamic" "-" "$dynamic_cost" "-" "")")
fi

echo
echo "kirven benchmark: POP.TXT empty and with $records records of $record_length bytes; build $build"
echo
row "figure" "empty file" "full file" "derived" "budget" "result"
printf '%s\n' "${rows[@]}"
echo
[[ $wall_full == - ]] && echo "(wall time not measured: Google Benchmark was not found when $build was configured)"
if ((failed)); then
    echo "A budget failed."
    exit 1
fi
echo "Every budget holds."
