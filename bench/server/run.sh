#!/usr/bin/env bash
# Runs the server benchmark: bench/server/run.sh BUILD_DIR. It starts its
# own PostgreSQL server (initdb and postgres in a temporary directory on
# 127.0.0.1) and stops it; without the server's programs it says so.
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_server"
if [ ! -x "$exe" ]; then
  echo "bench_server not built in $build (cmake --build $build --target bench_server)" >&2
  exit 1
fi
"$exe"
