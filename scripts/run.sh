#!/usr/bin/env bash
# Installs what building and running need when it is missing, builds the desktop program alone
# and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default --target mirurin
exec build/app/mirurin "$@"
