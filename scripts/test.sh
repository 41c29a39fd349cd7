#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   scripts/test.sh             the normal build (folder build)
#   scripts/test.sh --sanitize  the same suite built with AddressSanitizer and UBSan (build-asan);
#                               any sanitizer report fails the run
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
reports=""
if [ "${1:-}" = "--sanitize" ]; then
    scripts/build.sh build-asan -DMIRURIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    # Every report goes to a file of its own, also one of a program that a test starts and whose
    # standard error the test keeps or kills before reading: any file there fails the run.
    reports=$PWD/build-asan/sanitizer-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=$reports/asan
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan
    export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
    cd build-asan
else
    scripts/build.sh build
    cd build
fi
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 || status=$?
if [ -n "$reports" ] && [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/*
    echo "$(ls "$reports" | wc -l) sanitizer reports, kept in $reports"
    status=1
fi
exit $status
