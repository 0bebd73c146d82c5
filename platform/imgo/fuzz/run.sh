#!/usr/bin/env bash
# Builds the imaging library's fuzzer with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer coverage) in its own build
# directory, writes a seed corpus with our fixture writers, and fuzzes for
# a bounded time.
#   platform/imgo/fuzz/run.sh [SECONDS] [BUILD_DIR]
# JOBS=N limits the build's parallel jobs (default: every core).
# Exit status 0 when no fault was found. An input that crashed, hung, leaked
# or over-allocated is left in BUILD_DIR/imgo-fuzz/crashes and copied into
# platform/imgo/fuzz/regressions/, which imgo_tests replays: fix the fault,
# rename the file after format and fault, and commit it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
build=${2:-$top/build-fuzz-imgo}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
regressions=$here/regressions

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
status=0
# New corpus entries go to the first directory only; the seeds and the
# regressions are read, never written.
"$build/bin/imgo_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=256 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/crashes/" "$work/corpus" "$work/seeds" "$regressions" || status=$?

# Keep every finding among the regressions, unless a file of the same
# content is there already (under its libFuzzer name or renamed after the
# fix).
kept=0
known=$(cd "$regressions" && find . -maxdepth 1 -type f ! -name README.md -exec sha1sum {} + | cut -d' ' -f1)
for f in "$work/crashes"/crash-* "$work/crashes"/timeout-* "$work/crashes"/oom-* \
         "$work/crashes"/leak-* "$work/crashes"/slow-unit-*; do
  [ -f "$f" ] || continue
  sum=$(sha1sum "$f" | cut -d' ' -f1)
  grep -qx "$sum" <<<"$known" && continue
  cp "$f" "$regressions/"
  known+=$'\n'"$sum"
  kept=$((kept + 1))
  echo "run.sh: kept $(basename "$f") in $regressions" >&2
done
if [ "$kept" -gt 0 ]; then
  echo "run.sh: $kept new finding(s): fix the reader, rename each file after format and fault, commit them" >&2
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
