#!/usr/bin/env bash
# Configures (once) and builds one of the build folders of CMakePresets.json:
#   build.sh [PRESET] [--target TARGET...]
# everything, or only the targets after --target. The preset "default" builds in build/, every
# other preset P in build-P/ (cmake --list-presets names them).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true
if [ $# -gt 0 ]; then
    [ "$1" = "--target" ] || { echo "usage: scripts/build.sh [PRESET] [--target TARGET...]" >&2; exit 2; }
    shift
fi
folder=build
[ "$preset" = default ] || folder=build-$preset
[ -f "$folder/build.ninja" ] || cmake --preset "$preset"
cmake --build "$folder" --parallel "$(nproc)" ${1:+--target "$@"}
