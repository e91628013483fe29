#!/usr/bin/env bash
# Installs what is missing, builds the six plug-ins and installs them into ~/.vst3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_BUILD_TESTS=OFF -DVYK_BUILD_BENCHMARKS=OFF
cmake --build "$root/build" --target vyk_plugins
mkdir -p "$HOME/.vst3"
for bundle in "$root"/build/plugins/*/*_artefacts/Release/VST3/*.vst3; do
    rm -rf "$HOME/.vst3/$(basename "$bundle")"
    cp -r "$bundle" "$HOME/.vst3/"
    echo "installed $HOME/.vst3/$(basename "$bundle")"
done
