#!/usr/bin/env bash
# The interchange benchmarks: bench/interchange/run.sh BUILD_DIR [FOLDERS] [FILES] [RUNS]
# FOLDERS folders of FILES files (default 20 of 500). The program prints its
# figures and, for bench/run.sh's table, one line per comparison:
#   row|MEASURE|OURS|PEER|PEER FIGURE|UNIT
# A goal that is missed is said, never failed: only wrong results (or a
# missing program) end the run with a failure. QDDB_BENCH_DIR picks the
# directory the tree and catalogue are written in (default /tmp);
# QDDB_BENCH_KEEP=1 keeps them.
set -euo pipefail
build=${1:-build}
folders=${2:-20}
files=${3:-500}
runs=${4:-3}
exe="$build/bin/bench_interchange"
if [ ! -x "$exe" ]; then
  cmake --build "$build" --target bench_interchange >/dev/null
fi
"$exe" "$folders" "$files" "$runs"
