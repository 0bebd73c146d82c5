#!/usr/bin/env bash
# Runs the table benchmarks: bench/tables/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_tables"
if [ ! -x "$exe" ]; then
  echo "bench_tables not built in $build (cmake --build $build --target bench_tables)" >&2
  exit 1
fi
"$exe"
