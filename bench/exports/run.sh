#!/usr/bin/env bash
# Runs the benchmark of the exports by path: bench/exports/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_exports"
if [ ! -x "$exe" ]; then
  echo "bench_exports not built in $build (cmake --build $build --target bench_exports)" >&2
  exit 1
fi
"$exe"
