#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (editors open under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=ON -DVYK_BUILD_BENCHMARKS=ON
cmake --build "$root/build"
cd "$root/build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(nproc)" "$@"
