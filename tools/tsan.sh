#!/usr/bin/env bash
# Builds everything, the framework libraries included, with ThreadSanitizer in build/tsan, and runs
# the whole suite under it (editors open under Xvfb). Any report fails the test that caused it, and
# ctest prints the report under that test's name. Extra arguments go to ctest.
#
# Run it after touching anything that two threads share: the processors' timers and threads, the
# atomics shared with the editor or the host, the VST3 client's patches (cmake/patches), and before
# a release. It is not part of .ci/run or tools/test.sh: the framework has to be built again with
# the sanitizer, and every test runs several times slower, which takes too long for every change.
# CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs; a "-j N" among the arguments limits ctest's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/tsan"
"$root/tools/deps.sh"

started=$SECONDS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=ON -DVYK_BUILD_BENCHMARKS=OFF \
      -DVYK_TSAN=ON
cmake --build "$build"
built=$SECONDS

# Left out: BrisquelReferencePath.DefaultsMatchTheScalarPathForEveryProgrammeAndChannelCount. It
# compares the vector band processing with the plain scalar one, sample by sample, over every test
# programme at three channel counts and two look-aheads. Under the sanitizer it runs for about eleven
# minutes on an 8-core machine shared with other builds, four times as long as any other test and
# close to the fifteen-minute limit of one test, which it outlasts on a smaller or busier machine;
# and it runs on one thread only, so the sanitizer has nothing to find in it.
excluded='^BrisquelReferencePath\.DefaultsMatchTheScalarPathForEveryProgrammeAndChannelCount$'

# One X server for all the tests of the run, kept from one test to the next (-noreset), as in
# tools/test.sh.
status=0
(cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
     ctest --output-on-failure -j "$(nproc)" -E "$excluded" "$@") || status=1
echo "== ThreadSanitizer build: $(( (built - started) / 60 )) min $(( (built - started) % 60 )) s," \
     "tests: $(( (SECONDS - built) / 60 )) min $(( (SECONDS - built) % 60 )) s"
exit "$status"
