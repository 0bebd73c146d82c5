#!/usr/bin/env bash
# Runs the rename and delete benchmark: bench/fileops/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_fileops"
if [ ! -x "$exe" ]; then
  echo "bench_fileops not built in $build (cmake --build $build --target bench_fileops)" >&2
  exit 1
fi
if ! command -v sqlite3 > /dev/null; then
  echo "bench_fileops: the sqlite3 shell is needed (Debian package sqlite3)" >&2
  exit 1
fi
"$exe"
