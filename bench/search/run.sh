#!/usr/bin/env bash
# The search benchmarks: bench/search/run.sh BUILD_DIR [FOLDERS] [FILES] [RUNS]
# FOLDERS folders of FILES files (default 10 of 5,000). The program prints
# its figures and, for bench/run.sh's table, one line per comparison:
#   row|MEASURE|OURS|PEER|PEER FIGURE|UNIT
# A goal that is missed is said, never failed: only wrong results (or a
# missing program) end the run with a failure. QDDB_BENCH_DIR picks the
# directory the trees and catalogues are written in (default /tmp).
set -euo pipefail
build=${1:-build}
folders=${2:-10}
files=${3:-5000}
runs=${4:-5}
exe="$build/bin/bench_search"
if [ ! -x "$exe" ]; then
  cmake --build "$build" --target bench_search >/dev/null
fi
command -v sqlite3 >/dev/null || echo "bench search: the sqlite3 shell is missing (Debian package sqlite3); its figures are left out" >&2
"$exe" "$folders" "$files" "$runs"
