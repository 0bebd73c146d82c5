#!/usr/bin/env bash
# Builds the imaging library's fuzzer with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer coverage) in its own build
# directory, writes a seed corpus with our fixture writers, and fuzzes for
# a bounded time.
#   platform/imgo/fuzz/run.sh [SECONDS] [BUILD_DIR]
# Exit status 0 when no fault was found. A fault leaves its input in
# BUILD_DIR/imgo-fuzz/crashes; once fixed, copy it into
# platform/imgo/fuzz/regressions/ so that imgo_tests replays it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
build=${2:-$top/build-fuzz-imgo}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQDDB_FUZZ=ON -DQDDB_SANITIZE=address >/dev/null
cmake --build "$build" -j"$jobs" --target imgo_fuzz imgo_fuzz_seeds

work=$build/imgo-fuzz
mkdir -p "$work/seeds" "$work/corpus" "$work/crashes"
"$build/bin/imgo_fuzz_seeds" "$work/seeds"
cd "$work"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/bin/imgo_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=256 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/crashes/" "$work/corpus" "$work/seeds" "$here/regressions"
