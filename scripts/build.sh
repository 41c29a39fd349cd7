#!/usr/bin/env bash
# Configures (once) and builds into a build folder: build.sh [FOLDER [CMAKE OPTIONS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
shift || true
[ -f "$folder/build.ninja" ] || cmake -S . -B "$folder" -G Ninja "$@"
cmake --build "$folder" --parallel "$(nproc)"
