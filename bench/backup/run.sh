#!/usr/bin/env bash
# The benchmark group backup: bench_backup (the records, the attribute
# files, the backup itself, its size scan and the disc hand-over) and the
# wrapper packages (packages.sh).
#   bench/backup/run.sh BUILD_DIR [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
exe="$build/bin/bench_backup"
if [ ! -x "$exe" ]; then
  echo "bench_backup not built in $build (cmake --build $build --target bench_backup)" >&2
  exit 1
fi
for tool in sqlite3 getfacl setfacl cp du xorriso; do
  if ! command -v $tool > /dev/null; then
    echo "bench_backup: $tool is needed (Debian packages sqlite3, acl, coreutils and xorriso)" >&2
    exit 1
  fi
done
"$exe"
"$here/packages.sh" "$build" "${2:-1000}"
