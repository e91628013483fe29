#!/usr/bin/env bash
# Instructions per call of one function in one benchmark case, counted by callgrind: the same
# figure for the same binary and inputs however busy the machine is, so a change's cost can be
# compared before and after to well under 1 %.
#   bench/instructions-per-block.sh <build dir> <case> [function] [seconds]
# <case> is a case as `vyk_bench --benchmark_list_tests` lists it, or without its /min_time:...
# suffix (Brisquel_StereoLookAhead for Brisquel_StereoLookAhead/min_time:2.000);
# [function] a part of the name of the function to count, by default "processBlock(";
# [seconds] the case's minimum time under callgrind, by default 0.5. A case registered with its own
# minimum time or number of iterations keeps it: there the seconds change nothing.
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

# The case as the benchmark program lists it: the name given, or the name given with a minimum
# time that the case was registered with.
listed_name=""
while IFS= read -r listed; do
    without_min_time="$listed"
    if [[ "$listed" =~ ^(.*)/min_time:[0-9.]+(.*)$ ]]; then
        without_min_time="${BASH_REMATCH[1]}${BASH_REMATCH[2]}"
    fi
    if [ "$listed" = "$case_name" ] || [ "$without_min_time" = "$case_name" ]; then
        listed_name="$listed"
        break
    fi
done < <("$bench" --benchmark_list_tests)
if [ -z "$listed_name" ]; then
    echo "$0: $bench has no case named '$case_name'; its cases:" >&2
    "$bench" --benchmark_list_tests >&2
    exit 1
fi
if [ $# -ge 4 ] && [[ "$listed_name" =~ /(min_time|iterations): ]]; then
    echo "$0: $listed_name keeps the minimum time or iterations it was registered with; the seconds change nothing" >&2
fi

# The filter is a regular expression: the name's own special characters (the dot of 2.000) are
# escaped.
filter="^$(printf '%s' "$listed_name" | sed 's/[][\\.*^$+?(){}|]/\\&/g')\$"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" \
    --benchmark_filter="$filter" --benchmark_min_time="$seconds" > /dev/null 2>&1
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
