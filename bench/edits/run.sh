#!/usr/bin/env bash
# Runs the folder-edit benchmark: bench/edits/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_edits"
if [ ! -x "$exe" ]; then
  echo "bench_edits not built in $build (cmake --build $build --target bench_edits)" >&2
  exit 1
fi
"$exe"
