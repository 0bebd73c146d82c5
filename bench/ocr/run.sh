#!/usr/bin/env bash
# Text recognition: qdhost ocr on a folder of N A4 pages of known text at
# 300 dpi (default 100; one worker per core, one Tesseract engine each)
# beside the tesseract command on the same pages, one process per core with
# one thread each; then the word error rate of both against the known text.
#   bash bench/ocr/run.sh BUILD_DIR [PAGES]
# Prints its figures and, for bench/run.sh's table, lines
#   row|MEASURE|OURS|PEER|PEER FIGURE|UNIT
# Goals (reported, never failed): ours at least as many pages per second as
# the command (ratio >= 1.0), and a word error rate of at most 2 %.
# QDDB_BENCH_DIR picks the directory the pages are written in (default /tmp).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
pages=${2:-100}
tool=$build/bin/bench_ocr
qdhost=$build/bin/qdhost
[ -x "$tool" ] || cmake --build "$build" --target bench_ocr >/dev/null
command -v tesseract >/dev/null || { echo "ocr bench: the tesseract command is missing (Debian package tesseract-ocr)" >&2; exit 1; }
cores=$(nproc 2>/dev/null || echo 2)

scratch=$(mktemp -d "${QDDB_BENCH_DIR:-/tmp}/qddb-ocr-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
scans=$scratch/drive_c/Scans
mkdir -p "$scans" "$scratch/log" "$scratch/temp" "$scratch/tess"
chmod 700 "$scratch/temp"
"$tool" pages "$scans" "$pages"
echo "corpus: $pages A4 pages at 300 dpi, $cores cores"

export QDDB_DRIVES="C=$scratch/drive_c" QDDB_LOG_DIR=$scratch/log QDDB_TEMP=$scratch/temp
now() { date +%s.%N; }
start=$(now)
"$qdhost" ocr "$scans" --json -q > "$scratch/ours.json"
ours_s=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')

start=$(now)
ls "$scans"/*.png | OMP_THREAD_LIMIT=1 xargs -P "$cores" -I{} sh -c \
  'tesseract "$1" "$2/$(basename "$1" .png)" -l eng >/dev/null 2>&1' _ {} "$scratch/tess"
peer_s=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')

read -r _ ours_wer peer_wer < <("$tool" wer "$scans" "$scratch/ours.json" "$scratch/tess" | tr '=' ' ' | awk '{ print $1, $3, $5 }')
ours_pps=$(awk -v n="$pages" -v s="$ours_s" 'BEGIN { printf "%.2f", n / s }')
peer_pps=$(awk -v n="$pages" -v s="$peer_s" 'BEGIN { printf "%.2f", n / s }')
ratio=$(awk -v a="$ours_pps" -v b="$peer_pps" 'BEGIN { printf "%.2f", a / b }')
echo "qdhost ocr: $ours_pps pages per second ($ours_s s); tesseract, $cores processes: $peer_pps pages per second ($peer_s s)"
echo "ratio ours/tesseract $ratio (goal >= 1.0): $(awk -v r="$ratio" 'BEGIN { print (r >= 1.0) ? "met" : "missed" }')"
echo "word error rate: ours $ours_wer %, tesseract $peer_wer % (goal <= 2 %): $(awk -v w="$ours_wer" 'BEGIN { print (w <= 2.0) ? "met" : "missed" }')"
# In time per page, so that below 1 in the table is the better side.
echo "row|qdhost ocr, A4 300 dpi (${ours_pps} pages/s)|$(awk -v p="$ours_pps" 'BEGIN { printf "%.1f", 1000 / p }')|tesseract, a process per core|$(awk -v p="$peer_pps" 'BEGIN { printf "%.1f", 1000 / p }')|ms/page"
echo "row|word error rate, clean pages (goal <= 2)|$ours_wer|tesseract|$peer_wer|%"
