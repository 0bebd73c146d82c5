#!/usr/bin/env bash
# The benchmark group backup: bench_backup (the records, the attribute
# files, the backup itself, its size scan and the disc hand-over),
# bench_restore (QDDB_Restore of a 10,000-file set beside cp -a) and the
# wrapper packages (wrapper.sh).
#   bench/backup/run.sh BUILD_DIR [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
for exe in bench_backup bench_restore; do
  if [ ! -x "$build/bin/$exe" ]; then
    echo "$exe not built in $build (cmake --build $build --target $exe)" >&2
    exit 1
  fi
done
for tool in sqlite3 getfacl setfacl cp du xorriso; do
  if ! command -v $tool > /dev/null; then
    echo "bench_backup: $tool is needed (Debian packages sqlite3, acl, coreutils and xorriso)" >&2
    exit 1
  fi
done
"$build/bin/bench_backup"
"$build/bin/bench_restore"
bash "$here/wrapper.sh" "$build" "${2:-1000}"
