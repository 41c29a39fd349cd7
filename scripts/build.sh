#!/usr/bin/env bash
# Configures (once) and builds into a build folder:
#   build.sh [FOLDER [CMAKE OPTIONS...]] [--target TARGET...]
# everything, or only the targets after --target.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
shift || true
options=() targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--target" ]; then
        shift
        targets=("$@")
        break
    fi
    options+=("$1")
    shift
done
[ -f "$folder/build.ninja" ] || cmake -S . -B "$folder" -G Ninja "${options[@]}"
cmake --build "$folder" --parallel "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
