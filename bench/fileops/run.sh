#!/usr/bin/env bash
# Runs the file-operation benchmarks (rename and delete, copy and move):
# bench/fileops/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
for exe in "$build/bin/bench_fileops" "$build/bin/bench_copycut"; do
  if [ ! -x "$exe" ]; then
    echo "$(basename "$exe") not built in $build (cmake --build $build --target $(basename "$exe"))" >&2
    exit 1
  fi
done
if ! command -v sqlite3 > /dev/null; then
  echo "bench_fileops: the sqlite3 shell is needed (Debian package sqlite3)" >&2
  exit 1
fi
"$build/bin/bench_fileops"
"$build/bin/bench_copycut"
