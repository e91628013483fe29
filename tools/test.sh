#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (editors open under Xvfb). Then
# builds the project's own code, tests and plug-ins again with AddressSanitizer and
# UndefinedBehaviorSanitizer, on the framework libraries of the first build, and runs every test
# again under them: a sanitizer report fails the test that caused it. Extra arguments go to both
# ctest runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
sanitize="$build/sanitize"
"$root/tools/deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=ON -DVYK_BUILD_BENCHMARKS=ON
cmake --build "$build"
cmake -S "$root" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=ON -DVYK_BUILD_BENCHMARKS=OFF \
      -DVYK_SANITIZE=ON -DVYK_JUCE_LIBRARY_DIR="$build"
cmake --build "$sanitize"

# One X server for all the tests of a run. Without -noreset it starts afresh whenever its last client
# leaves, which happens between tests: a test connecting at that moment can be refused, and what
# earlier tests created on the server (the window-manager atoms among it) is gone.
run_tests() {
    local dir="$1"
    shift
    (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j "$(nproc)" "$@")
}
status=0
echo "== Every test"
run_tests "$build" "$@" || status=1
echo "== Every test under AddressSanitizer and UndefinedBehaviorSanitizer"
run_tests "$sanitize" "$@" || status=1
exit "$status"
