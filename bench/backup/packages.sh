#!/usr/bin/env bash
# Wrapper packages: qdhost pack and unpack of 1,000 catalogued 100 KB files
# (the copy road) beside cp of the same files, goal at most 2 times each;
# 100 TIFF-to-JPEG conversions through QDSave (qdhost pack with .jpg
# names, so the package catalogue is written too) beside ImageMagick's
# convert one file at a time, goal at most 1 time. Prints row| lines for
# bench/run.sh; a missed goal is reported, never failed.
#   bench/backup/packages.sh BUILD_DIR [FILES] (run by bench/backup/run.sh)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
files=${2:-1000}
qdhost=$build/bin/qdhost
for tool in "$qdhost" "$(command -v convert || true)"; do
  if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "bench backup: qdhost (built in $build) and ImageMagick's convert are needed" >&2
    exit 1
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QDDB_DRIVES="C=$scratch/c" QDDB_TEMP="$scratch/temp" QDDB_LOG_DIR="$scratch/log" QDDB_LOG=0
mkdir -p "$scratch/c/Src" "$scratch/temp" "$scratch/log" "$scratch/c/Tif"
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", (b - a) * 1000 }'; }
verdict() { awk -v o="$1" -v p="$2" -v g="$3" 'BEGIN { r = p > 0 ? o / p : 0; printf "%.2f x (goal <= %s): %s", r, g, (r <= g ? "met" : "MISSED") }'; }

for i in $(seq 1 "$files"); do head -c 102400 /dev/urandom > "$scratch/c/Src/f$i.txt"; done
"$qdhost" show "$scratch/c/Src" -q > /dev/null  # the files catalogued, as a host has them
args=()
for i in $(seq 1 "$files"); do args+=("$scratch/c/Src/f$i.txt"); done
sync

t=$(now); "$qdhost" pack "$scratch/c/Pkg" "${args[@]}" > /dev/null; pack_ms=$(since "$t")
t=$(now); mkdir -p "$scratch/c/CpPkg"; cp "${args[@]}" "$scratch/c/CpPkg/"; cp_ms=$(since "$t")
mkdir -p "$scratch/c/Dest" "$scratch/c/CpDest"
t=$(now); "$qdhost" unpack "$scratch/c/Pkg" "$scratch/c/Dest" > /dev/null; unpack_ms=$(since "$t")
t=$(now); cp "$scratch/c/Pkg/"f*.txt "$scratch/c/CpDest/"; cp2_ms=$(since "$t")
echo "pack $files files: $pack_ms ms, cp $cp_ms ms, $(verdict "$pack_ms" "$cp_ms" 2)"
echo "unpack $files files: $unpack_ms ms, cp $cp2_ms ms, $(verdict "$unpack_ms" "$cp2_ms" 2)"
echo "row|qdhost pack, $files x 100 KB (goal <= 2)|$pack_ms|cp|$cp_ms|ms"
echo "row|qdhost unpack, $files x 100 KB (goal <= 2)|$unpack_ms|cp|$cp2_ms|ms"

convert -size 1200x900 plasma:fractal -depth 8 "$scratch/c/Tif/t.tif" 2> /dev/null ||
  convert -size 1200x900 gradient:red-blue -depth 8 "$scratch/c/Tif/t.tif"
targs=()
for i in $(seq 1 100); do
  cp "$scratch/c/Tif/t.tif" "$scratch/c/Tif/t$i.tif"
  targs+=("$scratch/c/Tif/t$i.tif=t$i.jpg")
done
rm "$scratch/c/Tif/t.tif"
t=$(now); "$qdhost" pack "$scratch/c/Jpg" "${targs[@]}" > /dev/null; save_ms=$(since "$t")
mkdir -p "$scratch/c/ImJpg"
t=$(now); for i in $(seq 1 100); do convert "$scratch/c/Tif/t$i.tif" "$scratch/c/ImJpg/t$i.jpg"; done; im_ms=$(since "$t")
echo "100 TIFF to JPEG: QDSave $save_ms ms, convert $im_ms ms, $(verdict "$save_ms" "$im_ms" 1)"
echo "row|QDSave TIFF to JPEG, 100 files (goal <= 1)|$save_ms|convert|$im_ms|ms"
