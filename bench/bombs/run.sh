#!/usr/bin/env bash
# Peak memory of qdhost show over a folder of decompression bombs (each
# declares 16384 x 16384 pixels in a few kilobytes: every format's reading
# path, an icon holding a PNG, an OpenDocument preview) beside a show over
# ordinary files of the same kinds (photos of 3000 x 2000, a scanned page).
# Goal: the bombs' show within 256 MB, the budget of one file, whatever the
# files declare. The figures are reported with their goal and never fail
# the run: memory figures depend on the machine's allocator and kernel.
#   bash bench/bombs/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bench=$build/bin/bombs_bench
qdhost=$build/bin/qdhost
[ -x "$bench" ] || cmake --build "$build" --target bombs_bench
[ -x "$qdhost" ] || { echo "bombs bench: qdhost is not built in $build" >&2; exit 1; }
work=$build/bombs-bench
if [ ! -f "$work/.complete" ]; then
  rm -rf "$work"
  mkdir -p "$work/bombs" "$work/ordinary"
  echo "writing the bombs and the ordinary files into $work ..."
  "$bench" corpus "$work/bombs" "$work/ordinary"
  touch "$work/.complete"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One show of a folder on a new product drive: "peak_mb thumbnails files status".
show() {
  local dir=$1 drive=$scratch/$2
  mkdir -p "$drive/drive_c" "$drive/log" "$drive/temp"
  chmod 700 "$drive/temp"
  env QDDB_DRIVES="C=$drive/drive_c" QDDB_LOG=0 QDDB_THUMB_LOG=0 QDDB_LOG_DIR="$drive/log" \
      QDDB_TEMP="$drive/temp" "$bench" peak "$drive/peak" "$qdhost" show "$dir" --quiet --json \
      > "$drive/show.json" 2> "$drive/show.err" </dev/null || true
  local kb status made files
  kb=$(sed -n 's/^peak_kb=\([0-9]*\).*/\1/p' "$drive/peak" 2>/dev/null || true)
  status=$(sed -n 's/.*status=\([0-9]*\).*/\1/p' "$drive/peak" 2>/dev/null || true)
  made=$(grep -c '"thumbnail": true' "$drive/show.json" || true)
  files=$(find "$dir" -maxdepth 1 -type f ! -name '.*' | wc -l)
  echo "$(awk -v k="${kb:-0}" 'BEGIN { printf "%.0f", k / 1024 }') $made $files ${status:-?}"
}

read -r bomb_mb bomb_made bomb_files bomb_status < <(show "$work/bombs" bombs)
read -r plain_mb plain_made plain_files plain_status < <(show "$work/ordinary" ordinary)
echo "qdhost show over $bomb_files bombs: peak $bomb_mb MB, $bomb_made thumbnails, exit $bomb_status"
echo "qdhost show over $plain_files ordinary files: peak $plain_mb MB, $plain_made thumbnails, exit $plain_status"
verdict=$(awk -v m="$bomb_mb" 'BEGIN { print (m <= 256) ? "ok" : "ABOVE" }')
echo "bombs show peak: $bomb_mb MB (goal <= 256 MB per file) $verdict"
echo "RESULT bombs_mb=$bomb_mb ordinary_mb=$plain_mb"
exit 0
