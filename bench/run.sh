#!/usr/bin/env bash
# The benchmark runner of ./run bench:
#   bash bench/run.sh BUILD_DIR [--files N] [--size WxH] [--groups "folder imgo pdf db tables edits exports search backup"]
# Runs, in one go, the whole road a user sees (the "folder" group below:
# qdhost show on a folder of N pictures of WxH, default 24 of 2400x1600)
# beside the peers a user would pick instead - vipsthumbnail, ImageMagick's
# convert -thumbnail, and the file system's floor (reading every byte once)
# - then every benchmark group of bench/<group>/run.sh, and prints one table
# of their figures with the ratio of ours to each peer, the goal and whether
# it is met. Each group's full output is kept in
# BUILD_DIR/bench-results/<group>.log. Exits 0 when every benchmark ran,
# whatever a figure shows; non-zero only when one could not run.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
files=24
size=2400x1600
groups=""
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --groups) groups=$2; shift 2 ;;
    *) echo "bench: unknown argument $1 (--files N, --size WxH, --groups LIST)" >&2; exit 2 ;;
  esac
done
if [ -z "$groups" ]; then
  groups="folder"
  for s in "$here"/*/run.sh; do groups="$groups $(basename "$(dirname "$s")")"; done
fi
[[ $files =~ ^[0-9]+$ && $files -gt 0 ]] || { echo "bench: --files takes a positive number" >&2; exit 2; }
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "bench: --size takes WIDTHxHEIGHT" >&2; exit 2; }
results=$build/bench-results
mkdir -p "$results"
rows=$results/rows.txt
: > "$rows"
status=0

# row GROUP MEASURE OURS PEER PEER_FIGURE UNIT [GOAL MET]: one line of the
# table; the ratio is ours / peer (for times: below 1 is faster than the
# peer). GOAL says what the ratio should be, MET whether it is ("yes",
# "no", or "-" when it could not be judged).
row() {
  local ratio="-"
  if [[ $3 =~ ^[0-9.]+$ && $5 =~ ^[0-9.]+$ ]]; then
    ratio=$(awk -v a="$3" -v b="$5" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  fi
  printf '%s|%s|%s|%s|%s|%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$ratio" "${7:--}" "${8:--}" >> "$rows"
}
now_us() { echo $(( $(date +%s%N) / 1000 )); }
per_file_ms() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.2f", t / n / 1000 }'; }

folder_group() {
  local qdhost=$build/bin/qdhost sampler=$build/tools/qdhost_sample
  [ -x "$qdhost" ] && [ -x "$sampler" ] || { echo "bench: qdhost is not built in $build" >&2; return 1; }
  local w=${size%x*} h=${size#*x}
  local corpus=$results/folder-corpus-$files-$size
  if [ ! -f "$corpus/.complete" ]; then
    echo "bench: writing $files pictures of $size into $corpus ..."
    rm -rf "$corpus"
    "$sampler" --corpus "$corpus" "$files" "$w" "$h"
    touch "$corpus/.complete"
  fi
  local list=("$corpus"/photo-*)
  local n=${#list[@]}
  local scratch
  scratch=$(mktemp -d)
  # Every figure is taken with the files in the page cache, so all of them
  # measure work, not the disk.
  cat "${list[@]}" > /dev/null
  local t0 t1
  t0=$(now_us); cat "${list[@]}" > /dev/null; t1=$(now_us)
  local floor
  floor=$(per_file_ms $((t1 - t0)) "$n")

  # Ours: a new product drive for the cold run (every file rendered and
  # cached), the same drive again for the warm run (every thumbnail from
  # the cache, the catalogue already made).
  mkdir -p "$scratch/drive_c" "$scratch/log" "$scratch/temp"
  chmod 700 "$scratch/temp"
  # The desktop's thumbnail cache is the run's own too, never the user's.
  local env=(env QDDB_DRIVES="C=$scratch/drive_c" QDDB_LOG=0 QDDB_THUMB_LOG=0 QDDB_LOG_DIR="$scratch/log"
             QDDB_TEMP="$scratch/temp" XDG_CACHE_HOME="$scratch/cache")
  t0=$(now_us); "${env[@]}" "$qdhost" show "$corpus" --quiet --json > "$results/folder-show.json" </dev/null; t1=$(now_us)
  local cold
  cold=$(per_file_ms $((t1 - t0)) "$n")
  t0=$(now_us); "${env[@]}" "$qdhost" show "$corpus" --quiet --json > /dev/null </dev/null; t1=$(now_us)
  local warm
  warm=$(per_file_ms $((t1 - t0)) "$n")
  local done_count
  done_count=$(grep -c '"thumbnail": true' "$results/folder-show.json" || true)
  echo "folder: $done_count of $n thumbnails made; cold $cold ms/file, warm $warm ms/file, floor $floor ms/file"

  local vips convert=""
  vips=$(command -v vipsthumbnail || true)
  for c in /usr/bin/convert-im6.q16 /usr/bin/convert; do
    [ -x "$c" ] && { convert=$c; break; }
  done
  local vips_ms="-" vips_all_ms="-" im_ms="-"
  if [ -n "$vips" ]; then
    # Our worker renders on the cores less one (QDDB_RENDER_THREADS);
    # vipsthumbnail on one thread, and on every core.
    t0=$(now_us); VIPS_CONCURRENCY=1 "$vips" -s 142x182 -o "$scratch/%s-vips.jpg" "${list[@]}" 2>/dev/null; t1=$(now_us)
    vips_ms=$(per_file_ms $((t1 - t0)) "$n")
    t0=$(now_us); VIPS_CONCURRENCY=$(nproc) "$vips" -s 142x182 -o "$scratch/%s-vips.jpg" "${list[@]}" 2>/dev/null
    t1=$(now_us)
    vips_all_ms=$(per_file_ms $((t1 - t0)) "$n")
  fi
  if [ -n "$convert" ]; then
    t0=$(now_us)
    for f in "${list[@]}"; do "$convert" "$f[0]" -thumbnail 142x182 "$scratch/$(basename "$f")-im.jpg"; done
    t1=$(now_us)
    im_ms=$(per_file_ms $((t1 - t0)) "$n")
  fi
  row folder "qdhost show, cold (catalogue + render)" "$cold" "vipsthumbnail, 1 thread" "$vips_ms" "ms/file"
  row folder "qdhost show, cold (catalogue + render)" "$cold" "vipsthumbnail, all cores" "$vips_all_ms" "ms/file"
  row folder "qdhost show, cold (catalogue + render)" "$cold" "convert -thumbnail" "$im_ms" "ms/file"
  row folder "qdhost show, cold (catalogue + render)" "$cold" "read every byte" "$floor" "ms/file"
  row folder "qdhost show, warm (from the cache)" "$warm" "read every byte" "$floor" "ms/file"
  rm -rf "$scratch"
}

# Figures of the other groups, taken from their own output.
summarise() {
  local g=$1 log=$2
  case $g in
    imgo)
      # kind files imgo-ms vips-ms convert-ms ratio goal verdict
      awk '$1 ~ /^(jpeg|g4|grey|png)$/ { print $1, $3, $4, $5, $7, $8 }' "$log" | while read -r kind ours v im goal verdict; do
        case $verdict in ok) verdict=yes ;; MISSED) verdict=no ;; *) verdict=- ;; esac
        row imgo "IMGO_FioGetThumbnail, $kind" "$ours" "vipsthumbnail" "$v" "ms/file" "<= ${goal}x" "$verdict"
        row imgo "IMGO_FioGetThumbnail, $kind" "$ours" "convert -thumbnail" "$im" "ms/file"
      done ;;
    pdf)
      local ours peer
      ours=$(sed -n 's/^worker.* \([0-9.]*\) per second$/\1/p' "$log" | head -1)
      peer=$(sed -n 's/^pdftoppm.* \([0-9.]*\) per second$/\1/p' "$log" | head -1)
      # Throughput: the ratio is taken the other way round, so below 1 is
      # still the better side.
      if [[ -n $ours && -n $peer ]]; then
        row pdf "PDF thumbnail (worker road)" "$(awk -v p="$ours" 'BEGIN { printf "%.2f", 1000 / p }')" "pdftoppm" \
            "$(awk -v p="$peer" 'BEGIN { printf "%.2f", 1000 / p }')" "ms/page"
      fi ;;
    bombs)
      # Peak memory of a show over decompression bombs beside one over
      # ordinary files; the goal (256 MB) is the budget of one file.
      local bombs plain
      bombs=$(sed -n 's/^RESULT bombs_mb=\([0-9]*\).*/\1/p' "$log" | head -1)
      plain=$(sed -n 's/^RESULT .*ordinary_mb=\([0-9]*\).*/\1/p' "$log" | head -1)
      if [[ -n $bombs ]]; then
        row bombs "qdhost show peak, bombs (goal <= 256)" "$bombs" "show, ordinary files" "${plain:--}" "MB"
      fi ;;
    edits)
      # "<edit>   <ours> ms  plain SQL <floor> ms  <ratio> x  <verdict>"
      sed -n 's/^\(.*[^ ]\)  *\([0-9.]*\) ms  plain SQL  *\([0-9.]*\) ms .*$/\1|\2|\3/p' "$log" |
        while IFS='|' read -r what ours floor; do
          row edits "$what" "$ours" "plain SQL, row by row" "$floor" "ms"
        done ;;
    desktop)
      # RESULT key=value ... (ms/file; "-" when not measured)
      local line
      line=$(grep -a '^RESULT' "$log" | tail -1)
      val() { sed -n "s/.* $1=\\([^ ]*\\).*/\\1/p" <<<" ${line#RESULT}"; }
      row desktop "first pass with entries, data on disk" "$(val with_ms)" "first pass without" "$(val without_ms)" "ms/file"
      row desktop "first pass with entries, data on tmpfs" "$(val with_tmpfs_ms)" "first pass without" \
          "$(val without_tmpfs_ms)" "ms/file"
      row desktop "road: the entry read and reduced" "$(val road_desktop_ms)" "the render it spares" \
          "$(val road_render_ms)" "ms/file"
      row desktop "road: the entry read and reduced" "$(val road_desktop_ms)" "peer making entries" "$(val peer_ms)" "ms/file" ;;
    *)
      # A group may print its comparisons itself:
      # row|MEASURE|OURS|PEER|PEER FIGURE|UNIT[|GOAL|MET].
      if grep -q '^row|' "$log"; then
        while IFS='|' read -r _ m ours peer pv unit goal verdict; do
          row "$g" "$m" "$ours" "$peer" "$pv" "$unit" "${goal:--}" "${verdict:--}"
        done < <(grep '^row|' "$log")
      else
        row "$g" "figures in $log" "-" "-" "-" "-"
      fi ;;
  esac
}

for g in $groups; do
  echo "== $g"
  if [ "$g" = folder ]; then
    folder_group 2>&1 | tee "$results/folder.log" || status=1
    continue
  fi
  script=$here/$g/run.sh
  [ -f "$script" ] || { echo "bench: no group $g" >&2; status=1; continue; }
  if bash "$script" "$build" > "$results/$g.log" 2>&1; then
    tail -n 3 "$results/$g.log"
  else
    # A group exits non-zero only when it could not run; a missed goal is
    # a "no" in the table.
    echo "bench: group $g could not run; see $results/$g.log" >&2
    tail -n 5 "$results/$g.log" >&2
    status=1
  fi
  summarise "$g" "$results/$g.log"
done

echo
printf '%-7s %-48s %10s  %-26s %10s  %-8s %9s  %-20s %s\n' group measure ours peer "peer" unit "ours/peer" goal met
printf '%.0s-' {1..152}; echo
while IFS='|' read -r g m ours peer pv unit ratio goal verdict; do
  printf '%-7s %-48s %10s  %-26s %10s  %-8s %9s  %-20s %s\n' "$g" "$m" "$ours" "$peer" "$pv" "$unit" "$ratio" \
    "$goal" "$verdict"
done < "$rows"
# 0 when every benchmark ran, whatever its figures show.
exit $status
