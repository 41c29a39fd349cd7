#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   scripts/test.sh             the normal build (folder build)
#   scripts/test.sh --sanitize  the same suite built with AddressSanitizer and UBSan (build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "${1:-}" = "--sanitize" ]; then
    scripts/build.sh build-asan -DMIRURIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
    cd build-asan
else
    scripts/build.sh build
    cd build
fi
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
