#!/usr/bin/env bash
# PDF thumbnails through RenderByFormat (the worker's OpenImage road, one
# thread) beside pdftoppm making a 250-pixel first page per file, on the
# PDF benchmark's corpus: the PDFs under /usr/share/doc (real manuals of
# many pages) and the generated text, multi-page and scanned ones. Goal:
# at least 1.3 times pdftoppm's throughput.
#
# The rounds alternate - one of ours, one of pdftoppm's - so a machine
# whose load changes during the run weighs on both sides alike. Ours is one
# process for all rounds (its renderer's set-up counted once, in the first).
#   bash bench/render/run.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-10}
bench=$build/bin/render_bench
writer=$build/bin/pdf_thumb_bench
[ -x "$bench" ] && [ -x "$writer" ] || { echo "render bench: $bench or $writer is not built" >&2; exit 1; }
command -v pdftoppm >/dev/null || { echo "render bench: pdftoppm (poppler-utils) is missing" >&2; exit 1; }

corpus=$build/bench-pdf-corpus
mkdir -p "$corpus"
"$writer" corpus "$corpus"
mapfile -t files < <({ find /usr/share/doc -name '*.pdf' -type f 2>/dev/null; ls "$corpus"/*.pdf; } | sort)
echo "corpus: ${#files[@]} PDFs, $rounds rounds"

# The product's tree, temporary directory and logs in a scratch directory,
# never the user's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/drive_c" "$scratch/log" "$scratch/temp"
chmod 700 "$scratch/temp"
export QDDB_DRIVES="C=$scratch/drive_c" QDDB_TEMP=$scratch/temp QDDB_LOG_DIR=$scratch/log

coproc OURS { "$bench" serve "${files[@]}"; }
ours_s=0 peer_s=0 made=0 failed=0
for ((r = 0; r < rounds; r++)); do
  echo round >&"${OURS[1]}"
  read -r s m f <&"${OURS[0]}" || { echo "render bench: $bench stopped" >&2; exit 1; }
  ours_s=$(awk -v a="$ours_s" -v b="$s" 'BEGIN { printf "%.6f", a + b }')
  made=$((made + m)) failed=$((failed + f))
  start=$(date +%s.%N)
  for f in "${files[@]}"; do
    pdftoppm -scale-to 250 -f 1 -l 1 "$f" "$scratch/p" 2>/dev/null || true
  done
  end=$(date +%s.%N)
  peer_s=$(awk -v a="$peer_s" -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", a + e - s }')
done
exec {OURS[1]}>&-
wait "$OURS_PID" || true

n=$((rounds * ${#files[@]}))
mine=$(awk -v n="$n" -v s="$ours_s" 'BEGIN { printf "%.1f", n / s }')
peer=$(awk -v n="$n" -v s="$peer_s" 'BEGIN { printf "%.1f", n / s }')
echo "RenderByFormat (OpenImage road, one thread): $made thumbnails, $failed failed, $ours_s s, $mine per second"
echo "pdftoppm -scale-to 250 -f 1 -l 1 per file: $n pages, $peer_s s, $peer per second"
ratio=$(awk -v a="$mine" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
echo "RenderByFormat / pdftoppm: $ratio times the throughput (goal 1.3)"
[ "$failed" -eq 0 ] || { echo "render bench: $failed renders gave no thumbnail" >&2; exit 1; }
# A missed goal is reported, never a failure of the benchmark.
if awk -v r="$ratio" 'BEGIN { exit !(r >= 1.3) }'; then verdict=yes; else verdict=no; fi
echo "row|RenderByFormat, PDF (one thread)|$mine|pdftoppm per file|$peer|pages/s|>= 1.3x|$verdict"
