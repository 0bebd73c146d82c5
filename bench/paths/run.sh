#!/usr/bin/env bash
# Runs the path-layer benchmark: bench/paths/run.sh BUILD_DIR [FILES]
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_paths"
if [ ! -x "$exe" ]; then
  echo "bench_paths not built in $build (cmake --build $build --target bench_paths)" >&2
  exit 1
fi
"$exe" "${2:-10000}"
