#!/usr/bin/env bash
# Runs the backup benchmarks: bench/backup/run.sh BUILD_DIR
# bench_backup (records, attribute files, the tree and the dialog), then the
# wrapper packages (wrapper.sh).
set -euo pipefail
build=${1:-build}
exe="$build/bin/bench_backup"
if [ ! -x "$exe" ]; then
  echo "bench_backup not built in $build (cmake --build $build --target bench_backup)" >&2
  exit 1
fi
for tool in sqlite3 getfacl setfacl; do
  if ! command -v $tool > /dev/null; then
    echo "bench_backup: $tool is needed (Debian packages sqlite3 and acl)" >&2
    exit 1
  fi
done
"$exe"
bash "$(dirname "$0")/wrapper.sh" "$build"
