#!/usr/bin/env bash
# Instructions per call of one function in one benchmark case, counted by callgrind: the same
# figure for the same binary and inputs however busy the machine is, so a change's cost can be
# compared before and after to well under 1 %.
#   bench/instructions-per-block.sh <build dir> <case> [function] [seconds]
# <case> is a benchmark name (anchored regular expression, as --benchmark_filter takes it);
# [function] a part of the name of the function to count, by default "processBlock(";
# [seconds] the case's minimum time under callgrind, by default 0.5.
set -euo pipefail
build="$1"
case_name="$2"
function_name="${3:-processBlock(}"
seconds="${4:-0.5}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bench/vyk_bench" \
    --benchmark_filter="^${case_name}\$" --benchmark_min_time="$seconds" > /dev/null 2>&1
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
