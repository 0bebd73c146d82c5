#!/usr/bin/env bash
# Thumbnail benchmark of the imaging library beside its peers, on a corpus
# it writes into the build directory:
#   bench/imgo/run.sh BUILD_DIR [REPEAT]
# Per file and in one thread: IMGO_FioGetThumbnail into 180 x 250 (in
# process), and vipsthumbnail -s 180x250 over all files of a kind in one
# process with VIPS_CONCURRENCY=1 (its start-up, measured on a tiny file, is
# subtracted), taking turns for REPEAT rounds, each the best of its rounds;
# then ImageMagick's convert -thumbnail 180x250, one process per file as a
# user runs it. HEIC and WebP rows are 12-megapixel photos; the "turned" row
# is the JPEG photos stored with EXIF orientation 6, its ratio ours turned
# to ours unturned. Prints the times, the ratios of
# ours to vipsthumbnail's against their goals, and the peak memory of a
# JPEG thumbnail beside that of decoding the same photo whole.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
repeat=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bin/imgo_bench
[ -x "$bench" ] || cmake --build "$build" --target imgo_bench
corpus=$build/imgo-bench/corpus
out=$build/imgo-bench/out
mkdir -p "$corpus" "$out"
if [ ! -f "$corpus/.complete-2" ]; then
  echo "writing the corpus into $corpus ..."
  "$bench" corpus "$corpus"
  # The phone and web formats, written by their own tools from the
  # 12-megapixel photos.
  for png in "$corpus"/photo12-*.png; do
    command -v heif-enc >/dev/null && heif-enc -q 85 "$png" -o "${png%.png}.heic" >/dev/null
    command -v cwebp >/dev/null && cwebp -quiet -q 85 "$png" -o "${png%.png}.webp"
  done
  touch "$corpus/.complete-2"
fi

now() { date +%s%N; }
vips=$(command -v vipsthumbnail || true)
# ImageMagick itself, not a wrapper that may stand in front of it on PATH.
magick=""
for c in /usr/bin/convert-im6.q16 /usr/bin/convert "$(command -v convert || true)"; do
  [ -n "$c" ] && [ -x "$c" ] && { magick=$c; break; }
done

vips_startup=0
if [ -n "$vips" ]; then
  tiny=$out/tiny.png
  write_tiny() { python3 - "$tiny" <<'PY'
import struct, sys, zlib
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
raw = b"\0\x80"
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
  }
  write_tiny
  best=""
  for i in 1 2 3 4 5; do
    t0=$(now); VIPS_CONCURRENCY=1 "$vips" -s 180x250 -o "$out/%s-vips.jpg" "$tiny" >/dev/null 2>&1; t1=$(now)
    d=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  vips_startup=$best  # microseconds
fi

printf '\n%-10s %5s %10s %10s %10s %9s %6s %s\n' kind files "imgo ms" "vips ms" "convert ms" "imgo/vips" goal ""
status=0
declare -A mean
for kind in jpeg g4 grey png heic webp turned; do
  case $kind in
    jpeg) files=("$corpus"/photo*.jpg); goal=0.8 ;;
    heic) files=("$corpus"/photo12-*.heic); goal=1.0 ;;
    webp) files=("$corpus"/photo12-*.webp); goal=1.0 ;;
    # An EXIF-turned JPEG beside the same photos unturned (ours/ours).
    turned) files=("$corpus"/turned*.jpg); goal=1.1 ;;
    g4)   files=("$corpus"/scan-g4-*.tif); goal=0.5 ;;
    grey) files=("$corpus"/scan-grey-*.tif); goal=0.8 ;;
    png)  files=("$corpus"/screen*.png); goal=0.7 ;;
  esac
  [ -e "${files[0]}" ] || { printf '%-10s  (no files: the tool that writes them is missing)\n' "$kind"; continue; }
  n=${#files[@]}
  # Ours and vipsthumbnail take turns, so that both see the same load; each
  # keeps its best round.
  ourbest=$out/$kind.ours
  : > "$ourbest"
  best=""
  for r in $(seq "$repeat"); do
    "$bench" thumb 1 "${files[@]}" >> "$ourbest"
    if [ -n "$vips" ]; then
      t0=$(now); VIPS_CONCURRENCY=1 "$vips" -s 180x250 -o "$out/%s-vips.jpg" "${files[@]}"; t1=$(now)
      d=$(( (t1 - t0) / 1000 ))
      if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
    fi
  done
  ours=$(awk '{ if (!($2 in m) || $1 < m[$2]) m[$2] = $1 } END { for (f in m) { s += m[f]; k++ } printf "%.2f", s / k }' "$ourbest")
  mean[$kind]=$ours
  v="-"; ratio="-"
  if [ "$kind" = turned ]; then
    v="-"
    ratio=$(awk -v a="$ours" -v b="${mean[jpeg]}" 'BEGIN {printf "%.2f", a / b}')
  elif [ -n "$vips" ]; then
    v=$(awk -v t="$best" -v s="$vips_startup" -v n="$n" 'BEGIN {printf "%.2f", (t - s) / n / 1000}')
    ratio=$(awk -v a="$ours" -v b="$v" 'BEGIN {printf "%.2f", a / b}')
  fi
  m="-"
  if [ -n "$magick" ] && [ "$kind" != heic ]; then
    t0=$(now)
    for f in "${files[@]}"; do "$magick" "$f[0]" -thumbnail 180x250 "$out/$(basename "$f")-im.jpg"; done
    t1=$(now)
    m=$(awk -v t="$(( (t1 - t0) / 1000 ))" -v n="$n" 'BEGIN {printf "%.2f", t / n / 1000}')
  fi
  verdict=""
  if [ "$ratio" != "-" ]; then
    if awk -v r="$ratio" -v g="$goal" 'BEGIN {exit !(r <= g)}'; then verdict=ok; else verdict=MISSED; fi
  fi
  printf '%-10s %5d %10s %10s %10s %9s %6s %s\n' "$kind" "$n" "$ours" "$v" "$m" "$ratio" "$goal" "$verdict"
done

photo=$(ls "$corpus"/photo*.jpg | head -1)
thumb_kib=$("$bench" mem thumb "$photo")
full_kib=$("$bench" mem full "$photo")
printf '\npeak memory added, 3000x2000 JPEG: thumbnail %d KiB, whole decode %d KiB (decoded image 17578 KiB)\n' \
  "$thumb_kib" "$full_kib"
if [ -n "$vips" ]; then printf 'vipsthumbnail start-up subtracted: %.1f ms per run\n' "$(awk -v s="$vips_startup" 'BEGIN {print s / 1000}')"; fi
exit $status
