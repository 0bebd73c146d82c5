#!/usr/bin/env bash
# Thumbnail worker benchmark beside vipsthumbnail, on corpora it writes into
# the build directory:
#   bench/thumbs/run.sh BUILD_DIR [FILES] [PAGES]
# FILES photo-like 3000 x 2000 JPEGs (default 1000) and PAGES A4 300 dpi
# TIFF pages, G4 text and grey scans (default 200). Ours: a host shows the
# folder through QDDB_GetFolderInfo; first pass (render, store, notify),
# second pass (from the cache), Stop during a rendering pass, and the time
# until the first 40 items (what a host at the top shows) are ready; each
# with the render-ahead pool at its default (QDDB_RENDER_THREADS unset: the
# cores less one), with 2 threads and with 1. Beside it, vipsthumbnail -s
# 180x250 over the same files: one process on every core
# (VIPS_CONCURRENCY), one process per core (xargs -P), and one thread; a
# single process's start-up on a tiny file is subtracted. The best of two
# rounds, taken in turn with ours.
#
# Prints each figure beside its goal and whether it is met, as lines
#   row|MEASURE|OURS|PEER|PEER FIGURE|UNIT|GOAL|MET
# for bench/run.sh's table. Exits 0 whenever every run ran, whatever the
# figures (a noisy machine must not turn the report into a failure); 1 when
# a run could not be made.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
files=${2:-1000}
pages=${3:-200}
bench=$build/bin/thumbs_bench
[ -x "$bench" ] || cmake --build "$build" --target thumbs_bench
work=$build/thumbs-bench
cores=$(nproc 2>/dev/null || echo 2)
now() { date +%s%N; }
vips=$(command -v vipsthumbnail || true)
[ -n "$vips" ] || echo "thumbs bench: vipsthumbnail is missing (libvips-tools); its rows are left out" >&2

corpus() {  # KIND DIR N
  mkdir -p "$2"
  if [ ! -f "$2/.complete" ]; then
    "$bench" "$1" "$2" "$3"
    touch "$2/.complete"
  fi
}
jpegs=$work/corpus-$files
tiffs=$work/tiff-$pages
corpus corpus "$jpegs" "$files"
corpus corpus-tiff "$tiffs" "$pages"

startup=""
if [ -n "$vips" ]; then
  mkdir -p "$work/vips"
  python3 - "$work/tiny.png" <<'PY'
import struct, sys, zlib
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(b"\0\x80")) + chunk(b"IEND", b""))
PY
  for i in 1 2 3; do
    t0=$(now); VIPS_CONCURRENCY=1 "$vips" -s 180x250 -o "$work/vips/%s.jpg" "$work/tiny.png"; t1=$(now)
    d=$(( (t1 - t0) / 1000 )); if [ -z "$startup" ] || [ "$d" -lt "$startup" ]; then startup=$d; fi
  done
fi

max() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "") print b; else if (b == "") print a; else print (b > a) ? b : a }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "") print b; else if (b == "") print a; else print (b < a) ? b : a }'; }
field() { sed -n "s/.* $1=\\([0-9.]*\\).*/\\1/p" <<<" $2"; }

# ours LABEL THREADS DIR N: one run of ours; keeps the best figures in
# best_<field>_<LABEL>.
ours() {
  local label=$1 threads=$2 dir=$3 n=$4 data=$work/data
  rm -rf "$data" "$work/xdg-cache"; mkdir -p "$data"
  local env=(env XDG_CACHE_HOME="$work/xdg-cache")
  [ "$threads" = default ] || env+=(QDDB_RENDER_THREADS="$threads")
  # Every file rendered anew, from the page cache: the figures measure work.
  touch -d '2024-01-01 00:00' "$dir"/*.*
  cat "$dir"/*.* > /dev/null
  local line out=$work/run.out
  # The run's own lines go to standard error as they are (tee on
  # /dev/stderr would reopen, and so truncate, a log it is redirected to).
  "${env[@]}" "$bench" run "$dir" "$data" "$n" > "$out" || { cat "$out" >&2; return 1; }
  cat "$out" >&2
  line=$(grep '^RESULT' "$out") || return 1
  local f
  for f in first_ips second_ips; do
    printf -v "best_${f}_$label" '%s' "$(max "$(eval echo "\${best_${f}_$label:-}")" "$(field "$f" "$line")")"
  done
  for f in stop_ms visible_ms; do
    printf -v "best_${f}_$label" '%s' "$(min "$(eval echo "\${best_${f}_$label:-}")" "$(field "$f" "$line")")"
  done
}

# peer LABEL DIR N MODE: vipsthumbnail in one of three ways; keeps the best
# items per second in best_<LABEL>.
peer() {
  local label=$1 dir=$2 n=$3 mode=$4 list t0 t1 us
  list=("$dir"/*.*)
  cat "${list[@]}" > /dev/null
  t0=$(now)
  case $mode in
    one) VIPS_CONCURRENCY=1 "$vips" -s 180x250 -o "$work/vips/%s.jpg" "${list[@]}" ;;
    all) VIPS_CONCURRENCY=$cores "$vips" -s 180x250 -o "$work/vips/%s.jpg" "${list[@]}" ;;
    xargs) printf '%s\0' "${list[@]}" |
             xargs -0 -P "$cores" -n $(( (n + cores - 1) / cores )) env VIPS_CONCURRENCY=1 \
               "$vips" -s 180x250 -o "$work/vips/%s.jpg" ;;
  esac
  t1=$(now)
  us=$(( (t1 - t0) / 1000 ))
  # One start-up is subtracted for a single process; per-core processes
  # start at once.
  [ "$mode" = xargs ] || us=$(( us - startup ))
  local ips
  ips=$(awk -v n="$n" -v us="$us" 'BEGIN { printf "%.1f", n / (us / 1e6) }')
  echo "vipsthumbnail ($mode): $n files in $((us / 1000)) ms, $ips items/s" >&2
  printf -v "best_$label" '%s' "$(max "$(eval echo "\${best_$label:-}")" "$ips")"
}

for round in 1 2; do
  for kind in jpeg tiff; do
    if [ $kind = jpeg ]; then dir=$jpegs; n=$files; else dir=$tiffs; n=$pages; fi
    ours "${kind}_pool" default "$dir" "$n" || { echo "thumbs bench: the run with the pool failed" >&2; exit 1; }
    ours "${kind}_two" 2 "$dir" "$n" || { echo "thumbs bench: the run with 2 threads failed" >&2; exit 1; }
    ours "${kind}_one" 1 "$dir" "$n" || { echo "thumbs bench: the run with 1 thread failed" >&2; exit 1; }
    if [ -n "$vips" ]; then
      peer "vips_all_$kind" "$dir" "$n" all
      peer "vips_xargs_$kind" "$dir" "$n" xargs
      peer "vips_one_$kind" "$dir" "$n" one
    fi
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }
met() { awk -v r="$1" -v g="$2" -v op="$3" 'BEGIN { if (r == "-") print "-"; else if (op == ">=") print (r >= g) ? "yes" : "no"; else print (r <= g) ? "yes" : "no" }'; }
row() { printf 'row|%s|%s|%s|%s|%s|%s|%s\n' "$@"; }

echo
for kind in jpeg tiff; do
  if [ $kind = jpeg ]; then what="JPEG 3000x2000"; else what="TIFF A4 300 dpi"; fi
  pool=$(eval echo "\$best_first_ips_${kind}_pool")
  two=$(eval echo "\$best_first_ips_${kind}_two")
  one=$(eval echo "\$best_first_ips_${kind}_one")
  if [ -n "$vips" ]; then
    all=$(eval echo "\$best_vips_all_$kind"); xa=$(eval echo "\$best_vips_xargs_$kind")
    vone=$(eval echo "\$best_vips_one_$kind")
    better=$(max "$all" "$xa")
    r=$(ratio "$pool" "$better")
    row "first pass, pool ($cores cores), $what" "$pool" "vipsthumbnail, all cores" "$all" "items/s" \
        ">= 1.0x better peer" "$(met "$r" 1.0 '>=')"
    row "first pass, pool ($cores cores), $what" "$pool" "vipsthumbnail, xargs -P" "$xa" "items/s" \
        ">= 1.0x better peer" "$(met "$r" 1.0 '>=')"
    row "first pass, 1 thread, $what" "$one" "vipsthumbnail, 1 thread" "$vone" "items/s" ">= 0.9x" \
        "$(met "$(ratio "$one" "$vone")" 0.9 '>=')"
  fi
  row "first pass, 2 threads, $what" "$two" "first pass, 1 thread" "$one" "items/s" ">= 1.7x" \
      "$(met "$(ratio "$two" "$one")" 1.7 '>=')"
  vpool=$(eval echo "\$best_visible_ms_${kind}_pool"); vone_ms=$(eval echo "\$best_visible_ms_${kind}_one")
  row "first 40 items ready, pool, $what" "$vpool" "the same, 1 thread" "$vone_ms" "ms" "<= 1.0x" \
      "$(met "$(ratio "$vpool" "$vone_ms")" 1.0 '<=')"
  cached=$(eval echo "\$best_second_ips_${kind}_one")
  row "cached pass, 1 thread, $what" "$cached" "first pass, 1 thread" "$one" "items/s" ">= 50x" \
      "$(met "$(ratio "$cached" "$one")" 50 '>=')"
  stop=$(eval echo "\$best_stop_ms_${kind}_pool")
  onefile=$(awk -v p="$pool" 'BEGIN { printf "%.1f", 1000 / p }')
  row "Stop during a pass, pool, $what" "$stop" "one file, pool" "$onefile" "ms" "<= 2 files" \
      "$(met "$(ratio "$stop" "$onefile")" 2 '<=')"
done
