#!/usr/bin/env bash
# Runs the folder-item benchmark: bench/items/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_items"
if [ ! -x "$exe" ]; then
  echo "bench_items not built in $build (cmake --build $build --target bench_items)" >&2
  exit 1
fi
"$exe"
