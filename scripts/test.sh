#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
#   scripts/test.sh             the normal build (folder build)
#   scripts/test.sh --sanitize  the same suite built with AddressSanitizer and UBSan (build-asan);
#                               any sanitizer report fails the run
#   scripts/test.sh --notifier  the same suite on the portable socket event source (build-notifier)
#   scripts/test.sh --headless  the headless program and its tests, configured without the
#                               desktop's Qt modules (build-headless)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
"") preset=default ;;
--sanitize) preset=asan ;;
--notifier) preset=notifier ;;
--headless) preset=headless ;;
*)
    echo "usage: scripts/test.sh [--sanitize | --notifier | --headless]" >&2
    exit 2
    ;;
esac
scripts/setup.sh --tests
scripts/build.sh "$preset"
reports=""
if [ "$preset" = asan ]; then
    # Every report goes to a file of its own, also one of a program that a test starts and whose
    # standard error the test keeps or kills before reading: any file there fails the run.
    reports=$PWD/build-asan/sanitizer-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path=$reports/asan
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan
    export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
fi
status=0
ctest --preset "$preset" --parallel "$(nproc)" || status=$?
if [ -n "$reports" ] && [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/*
    echo "$(ls "$reports" | wc -l) sanitizer reports, kept in $reports"
    status=1
fi
exit $status
