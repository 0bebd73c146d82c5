#!/usr/bin/env bash
# PDF thumbnails: the worker's road (CreateThumnail, then the imaging
# library's reduction into 180 x 250, one thread) beside pdftoppm making a
# 250-pixel first page per file, on the same corpus: the PDFs under
# /usr/share/doc and generated text, multi-page and scanned-like ones.
#   bash bench/pdf/run.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
bench=$build/bin/pdf_thumb_bench
[ -x "$bench" ] || { echo "pdf bench: $bench is not built" >&2; exit 1; }
command -v pdftoppm >/dev/null || { echo "pdf bench: pdftoppm (poppler-utils) is missing" >&2; exit 1; }

corpus=$build/bench-pdf-corpus
mkdir -p "$corpus"
"$bench" corpus "$corpus"
mapfile -t files < <({ find /usr/share/doc -name '*.pdf' -type f 2>/dev/null; ls "$corpus"/*.pdf; } | sort)
echo "corpus: ${#files[@]} PDFs, $rounds rounds"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QDDB_TEMP=$scratch/temp
mkdir -p "$QDDB_TEMP" && chmod 700 "$QDDB_TEMP"

"$bench" fork 200
"$bench" inprocess "$rounds" "${files[@]}"
ours=$("$bench" worker "$rounds" "${files[@]}")
echo "$ours"

start=$(date +%s.%N)
for ((r = 0; r < rounds; r++)); do
  for f in "${files[@]}"; do
    pdftoppm -scale-to 250 -f 1 -l 1 "$f" "$scratch/p" 2>/dev/null || true
  done
done
end=$(date +%s.%N)
n=$((rounds * ${#files[@]}))
peer=$(awk -v n="$n" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", n / (e - s) }')
echo "pdftoppm -scale-to 250 -f 1 -l 1 per file: $n pages, $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') s, $peer per second"
mine=$(echo "$ours" | sed -n 's/.* \([0-9.]*\) per second$/\1/p')
awk -v a="$mine" -v b="$peer" 'BEGIN { printf "worker / pdftoppm: %.2f times the throughput\n", a / b }'
