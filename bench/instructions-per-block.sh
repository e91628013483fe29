#!/usr/bin/env bash
# Instructions per call of one function in one benchmark case, counted by callgrind: the same
# figure for the same binary and inputs however busy the machine is, so a change's cost can be
# compared before and after to well under 1 %.
#   bench/instructions-per-block.sh <build dir> <case> [function] [seconds]
# <case> is a case as `vyk_bench --benchmark_list_tests` lists it, or without the suffixes Google
# Benchmark appends to its name (/min_time:..., /iterations:..., /real_time, ...): Brisquel_Editor
# for Brisquel_Editor/iterations:1/real_time. Arguments are part of the name
# (Zandrel64Channels/rms:1, Zandrel_EditorPoll/moving:0). A name that fits more than one case, or
# none, is refused with the list.
# [function] a part of the name of the function to count, by default "processBlock(";
# [seconds] the case's minimum time under callgrind, by default 0.5. A case registered with its own
# minimum time or number of iterations keeps it: there the seconds change nothing.
# Editor cases open real windows: the case runs on a virtual screen of its own under xvfb-run, so
# that no window manager, other window or pointer changes what an editor paints; without xvfb-run,
# on DISPLAY, with a word about it; without either, the script says so. The benchmark is told
# (VYK_BENCH_FIXED_SCHEDULE) to run an editor case on its fixed schedule rather than against the
# clock (see bench/EditorBench.h).
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 <build dir> <case> [function] [seconds]" >&2
    exit 2
fi
build="$1"
case_name="$2"
function_name="${3:-processBlock(}"
seconds="${4:-0.5}"
bench="$build/bench/vyk_bench"

if ! command -v valgrind > /dev/null || ! command -v callgrind_annotate > /dev/null; then
    echo "$0: valgrind is not installed; install it with: sudo apt-get install valgrind" >&2
    exit 1
fi
if [ ! -x "$bench" ]; then
    echo "$0: $bench is missing: build $build with -DVYK_BUILD_BENCHMARKS=ON (tools/test.sh does)" >&2
    exit 1
fi

# A listed name without the parts Google Benchmark appends after the case's own name and arguments,
# into $bare.
appended='(min_time|min_warmup_time):[0-9.]+|(iterations|repeats|threads):[0-9]+|real_time|manual_time|process_time'
strip_suffixes() {
    bare="$1"
    while [[ "$bare" =~ ^(.+)/($appended)$ ]]; do
        bare="${BASH_REMATCH[1]}"
    done
}

refuse() {
    echo "$0: $1; the cases of $bench:" >&2
    printf '%s\n' "${listed_cases[@]}" >&2
    exit 1
}

# The case as the benchmark program lists it: the name given, or the one case whose name without
# suffixes is the name given.
if ! listing="$("$bench" --benchmark_list_tests)"; then
    echo "$0: $bench could not list its cases" >&2
    exit 1
fi
mapfile -t listed_cases <<< "$listing"
matches=()
for listed in "${listed_cases[@]}"; do
    [ -n "$listed" ] || continue
    if [ "$listed" = "$case_name" ]; then
        matches=("$listed")
        break
    fi
    strip_suffixes "$listed"
    if [ "$bare" = "$case_name" ]; then
        matches+=("$listed")
    fi
done
if [ ${#matches[@]} -eq 0 ]; then
    refuse "there is no case named '$case_name'"
fi
if [ ${#matches[@]} -gt 1 ]; then
    refuse "'$case_name' names more than one case (${matches[*]}): give its whole name"
fi
listed_name="${matches[0]}"
if [ $# -ge 4 ] && [[ "$listed_name" =~ /(min_time|iterations): ]]; then
    echo "$0: $listed_name keeps the minimum time or iterations it was registered with; the seconds change nothing" >&2
fi

# An X server of its own for the editor cases, whether or not there is a display.
x_server=()
if command -v xvfb-run > /dev/null; then
    x_server=(xvfb-run -a -s "-screen 0 1920x1080x24")
elif [ -n "${DISPLAY:-}" ]; then
    echo "$0: xvfb-run is not installed, so the case runs on DISPLAY $DISPLAY, where a window manager or other windows can change what an editor case paints; install it with: sudo apt-get install xvfb" >&2
else
    echo "$0: no X server: DISPLAY is not set and xvfb-run is not installed, so a case that opens an editor cannot run; set DISPLAY or install xvfb-run with: sudo apt-get install xvfb" >&2
fi

# The filter is a regular expression: the name's own special characters (the dot of 2.000) are
# escaped.
filter="^$(printf '%s' "$listed_name" | sed 's/[][\\.*^$+?(){}|]/\\&/g')\$"
out="$(mktemp)"
log="$(mktemp)"
trap 'rm -f "$out" "$log"' EXIT
# A case that cannot run says so in the benchmark's "ERROR OCCURRED" line, and the program still
# ends well.
if ! VYK_BENCH_FIXED_SCHEDULE=1 "${x_server[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" \
    --benchmark_filter="$filter" --benchmark_min_time="$seconds" > "$log" 2>&1 \
    || grep -q "ERROR OCCURRED" "$log"; then
    echo "$0: $listed_name failed under callgrind; the end of its output:" >&2
    tail -n 20 "$log" >&2
    exit 1
fi
# In the caller tree, "<" lines name the callers of the "*" line below them with their call counts.
callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$out" 2>/dev/null | python3 -c '
import re, sys
name = sys.argv[1]
calls, cost, callers = 0, None, []
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+<\s.*\(([\d,]+)x\)", line)
    if m:
        callers.append(int(m.group(2).replace(",", "")))
        continue
    m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\*\s+(.*)", line)
    if m:
        if name in m.group(2) and cost is None:
            cost, calls = int(m.group(1).replace(",", "")), sum(callers)
        callers = []
        continue
    if not line.strip():
        callers = []
if cost is None or calls == 0:
    sys.exit("no calls of a function named like %r" % name)
print("%d instructions per call over %d calls" % (cost // calls, calls))
' "$function_name"
