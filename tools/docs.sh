#!/usr/bin/env bash
# Refreshes the pictures under docs/: each product's editor at 100 %, as its editor test renders it,
# and the calibration plot, as its test draws it. Builds what those tests need in build/ first
# (configured as tools/test.sh configures it when build/ is not configured yet, and with the tests
# when tools/setup.sh configured it without them), runs them under Xvfb and copies what they wrote
# into docs/. Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
docs="$root/docs"
"$root/tools/deps.sh"

# Each picture: the test that renders it, the file it writes in the build tree, its name in docs/.
pictures=(
    "KelvaneEditor.PicturesAtEveryScale plugins/kelvane/pictures/kelvane-16out-third-100.png kelvane.png"
    "BrisquelEditor.SizesAndLayoutAtFullAndHalfScale plugins/brisquel/pictures/brisquel-100.png brisquel.png"
    "TovaldEditor.SizesFontsAndPicturesAtEveryScaleWithTwoAndSixteenChannels plugins/tovald/pictures/tovald-16ch-100.png tovald.png"
    "ZandrelEditor.SizesAndLayoutAtEveryScale plugins/zandrel/pictures/zandrel-100.png zandrel.png"
    "PellimarEditor.SizesAndLayoutAtEveryScale plugins/pellimar/pictures/pellimar-100.png pellimar.png"
    "HarnselEditor.SizesAndLayoutAtEveryScale plugins/harnsel/pictures/harnsel-100.png harnsel.png"
    "CalibrationPlot.CorrectedRoomIsFlatter tools/calibration-plot/calibration.png calibration.png"
)

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=ON -DVYK_BUILD_BENCHMARKS=ON
elif ! grep -q '^VYK_BUILD_TESTS:BOOL=ON$' "$build/CMakeCache.txt"; then
    echo "docs.sh: $build is configured without tests; configuring it with them" >&2
    cmake -S "$root" -B "$build" -DVYK_BUILD_TESTS=ON
fi
cmake --build "$build" --target kelvane_unit_tests brisquel_unit_tests tovald_unit_tests zandrel_unit_tests \
      pellimar_unit_tests harnsel_unit_tests calibration_plot

# Only what this run writes is copied: earlier pictures are removed first.
names=()
for entry in "${pictures[@]}"; do
    read -r test written copy <<<"$entry"
    rm -f "$build/$written"
    names+=("${test//./\\.}")
done
regex="^($(IFS='|'; echo "${names[*]}"))\$"

# One X server for the run, kept as tools/test.sh keeps it.
(cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j 4 -R "$regex" "$@")

mkdir -p "$docs"
for entry in "${pictures[@]}"; do
    read -r test written copy <<<"$entry"
    if [ ! -f "$build/$written" ]; then
        echo "docs.sh: $test did not write $written" >&2
        exit 1
    fi
    cp "$build/$written" "$docs/$copy"
    echo "docs/$copy <- $written"
done
