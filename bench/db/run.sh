#!/usr/bin/env bash
# bench/db/run.sh BUILD_DIR [ROWS] [AUTOCOMMIT_ROWS]: the database wrapper's
# figures on a catalogue of ROWS (10,000) file rows. Autocommit pays one
# synchronous commit per row; on a slow disk pass a smaller AUTOCOMMIT_ROWS
# (the figure is per cycle either way). QDDB_BENCH_DIR picks the directory
# the catalogue is written in (default /tmp).
set -euo pipefail
build=${1:-build}
rows=${2:-10000}
auto=${3:-$rows}
exe="$build/bin/qddb_db_bench"
if [ ! -x "$exe" ]; then
  cmake --build "$build" --target qddb_db_bench >/dev/null
fi
"$exe" "$rows" "$auto"
