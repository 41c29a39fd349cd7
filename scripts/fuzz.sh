#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan (folder build-fuzz) and
# runs each for a bounded time from its seed corpus and its saved regressions. Any crash, leak,
# stall or sanitizer report fails the run; the input that caused it is kept in
# build-fuzz/findings/<target>/ (copy it to fuzz/regressions/<target>/ once the fault is fixed).
#   scripts/fuzz.sh                     every target, FUZZ_SECONDS each (default 60)
#   FUZZ_SECONDS=600 scripts/fuzz.sh host_read
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang libclang-rt-14-dev

seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(host_read participant_read)

scripts/build.sh fuzz --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0

failed=0
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target findings=build-fuzz/findings/$target
    mkdir -p "$corpus" "$findings"
    echo "== $target: $seconds s"
    # An input that takes longer than the timeout is a stall: the chat must never freeze.
    if build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" "fuzz/regressions/$target" \
        >"$findings/run.log" 2>&1; then
        grep -a -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$findings/run.log"
        echo "corpus: $(find "$corpus" -type f | wc -l) inputs kept in $corpus, from $(find "fuzz/corpus/$target" -type f | wc -l) seeds"
    else
        failed=1
        grep -a -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED)' "$findings/run.log" | tail -60
        echo "== $target FAILED; the input is in $findings/"
    fi
done
exit $failed
