#!/usr/bin/env bash
# Runs the shared-folder benchmark: bench/share/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_share"
if [ ! -x "$exe" ]; then
  echo "bench_share not built in $build (cmake --build $build --target bench_share)" >&2
  exit 1
fi
"$exe"
