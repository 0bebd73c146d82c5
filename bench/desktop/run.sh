#!/usr/bin/env bash
# The desktop's thumbnail cache: the first pass over a folder of photographs
# whose large/ entries the desktop already made, beside the first pass
# without them, on one corpus written into the build directory:
#   bench/desktop/run.sh BUILD_DIR [FILES]
# FILES photo-like 3000 x 2000 JPEGs (default 1000). The entries are made by
# a peer, vipsthumbnail -s 256x256 (ImageMagick's convert when vipsthumbnail
# is missing), then named and tagged as the freedesktop.org standard says by
# tag_entries.py; the time the peer takes for them, in one thread, is shown
# too: it is what the desktop paid. Ours: desktop_bench shows the folder with
# an empty product data directory and XDG_CACHE_HOME pointing at an empty
# cache or at the entries; the best of two runs of each, taken in turn. The
# data directory lies in the build directory, as a user's lies on disk; the
# same passes with it on tmpfs (/dev/shm) show the work without the disk's
# syncs of the worker's own cache and catalogue rows, which both passes pay
# alike. The worker's road for one file alone (desktop_bench road: the
# entry read and reduced, beside the render it spares) is shown too.
# Goal: the pass with entries at least 5 times faster. Missing a goal or a
# peer is reported, never a failure of the benchmark.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
files=${2:-1000}
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bin/desktop_bench
[ -x "$bench" ] || cmake --build "$build" --target desktop_bench
work=$build/desktop-bench
corpus=$work/corpus-$files
entries=$work/entries-$files
mkdir -p "$corpus"
if [ ! -f "$corpus/.complete" ]; then
  "$bench" corpus "$corpus" "$files"
  touch "$corpus/.complete"
fi
# Entries hold the files' times: keep them fixed across runs.
touch -d '2024-01-01 00:00' "$corpus"/photo*.jpg
now() { date +%s%N; }

peer="" peer_ms="-"
vips=$(command -v vipsthumbnail || true)
convert=""
for c in /usr/bin/convert-im6.q16 /usr/bin/convert; do [ -x "$c" ] && { convert=$c; break; }; done
if [ ! -f "$entries/.complete" ]; then
  rm -rf "$entries" "$work/pngs"
  mkdir -p "$work/pngs"
  t0=$(now)
  if [ -n "$vips" ]; then
    peer="vipsthumbnail -s 256x256"
    VIPS_CONCURRENCY=1 "$vips" -s 256x256 -o "$work/pngs/%s.png" "$corpus"/photo*.jpg
  elif [ -n "$convert" ]; then
    peer="convert -thumbnail 256x256"
    for f in "$corpus"/photo*.jpg; do "$convert" "$f[0]" -thumbnail 256x256 "$work/pngs/$(basename "${f%.*}").png"; done
  fi
  t1=$(now)
  if [ -n "$peer" ]; then
    peer_ms=$(awk -v t="$(( (t1 - t0) / 1000 ))" -v n="$files" 'BEGIN { printf "%.2f", t / n / 1000 }')
    python3 "$here/tag_entries.py" "$entries" "$work/pngs" "$corpus"/photo*.jpg
    echo "$peer" > "$entries/.peer"
    echo "$peer_ms" > "$entries/.peer_ms"
    touch "$entries/.complete"
  fi
fi
if [ -f "$entries/.complete" ]; then
  peer=$(cat "$entries/.peer")
  peer_ms=$(cat "$entries/.peer_ms")
  echo "entries: $(ls "$entries/thumbnails/large" | wc -l) large/ entries made by $peer ($peer_ms ms/file, 1 thread)" >&2
else
  echo "desktop: neither vipsthumbnail nor convert is installed; no entries, only the pass without them" >&2
fi

# The temporary directory of the runs' own (never the user's, nor inside a
# cache the passes read).
export QDDB_TEMP=$work/temp
mkdir -p "$QDDB_TEMP"
chmod 700 "$QDDB_TEMP"

# run CACHE_HOME DATA_PARENT: one first pass with a fresh data directory;
# prints its ms/file.
run() {
  local data=$2/desktop-bench-data
  rm -rf "$data"
  mkdir -p "$data"
  # Shown on stderr as it is, not through /dev/stderr: reopening that
  # would truncate a log file the caller collects both streams in.
  local out line
  out=$(XDG_CACHE_HOME=$1 "$bench" run "$corpus" "$data" "$files")
  echo "$out" >&2
  line=$(grep '^RESULT' <<<"$out")
  rm -rf "$data"
  sed 's/.* ms=\([0-9.]*\).*/\1/' <<<"$line"
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b < a) print b; else print a }'; }
ratio() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }' || echo "-"; }

tmpfs=""
[ -d /dev/shm ] && [ -w /dev/shm ] && tmpfs=/dev/shm
without="" with="" without_tmpfs="" with_tmpfs=""
for round in 1 2; do
  for where in "$work" $tmpfs; do
    rm -rf "$work/cache-empty"
    mkdir -p "$work/cache-empty"
    w=$(run "$work/cache-empty" "$where")
    if [ "$where" = "$work" ]; then without=$(best "$without" "$w"); else without_tmpfs=$(best "$without_tmpfs" "$w"); fi
    if [ -f "$entries/.complete" ]; then
      before=$(ls "$entries/thumbnails/large" | wc -l)
      w=$(run "$entries" "$where")
      if [ "$where" = "$work" ]; then with=$(best "$with" "$w"); else with_tmpfs=$(best "$with_tmpfs" "$w"); fi
      [ "$(ls "$entries/thumbnails/large" | wc -l)" = "$before" ] || echo "desktop: the pass changed the entries" >&2
    fi
  done
done
normal=$(ls "$work/cache-empty/thumbnails/normal" 2>/dev/null | wc -l)
road_desktop="" road_render=""
if [ -f "$entries/.complete" ]; then
  rm -rf "$work/road-data"
  mkdir -p "$work/road-data"
  out=$(XDG_CACHE_HOME=$entries "$bench" road "$corpus" "$work/road-data" "$files" || true)
  echo "$out" >&2
  line=$(grep '^RESULT' <<<"$out" || true)
  road_desktop=$(sed -n 's/.*road_desktop_ms=\([0-9.]*\).*/\1/p' <<<"$line")
  road_render=$(sed -n 's/.*road_render_ms=\([0-9.]*\).*/\1/p' <<<"$line")
fi

printf '\n%-52s %10s %10s\n' "ms/file" "without" "with"
printf '%-52s %10s %10s\n' "first pass, data directory on disk" "$without" "${with:--}"
[ -n "$tmpfs" ] && printf '%-52s %10s %10s\n' "first pass, data directory on tmpfs" "$without_tmpfs" "${with_tmpfs:--}"
printf '%-52s %10s %10s\n' "the road alone (render / desktop entry)" "${road_render:--}" "${road_desktop:--}"
printf '%-52s %10s\n' "the peer making the entries ($peer, 1 thread)" "$peer_ms"
echo "normal/ entries left by the pass without entries: $normal of $files"
r=$(ratio "$without" "$with")
ok=$(awk -v r="$r" 'BEGIN { print (r != "-" && r >= 5) ? "ok" : "BELOW" }')
printf 'without / with, on disk        %8s x   goal >= 5   %s\n' "$r" "$ok"
[ -n "$tmpfs" ] && printf 'without / with, on tmpfs       %8s x\n' "$(ratio "$without_tmpfs" "$with_tmpfs")"
printf 'the road alone                 %8s x\n' "$(ratio "$road_render" "$road_desktop")"
echo "RESULT without_ms=$without with_ms=${with:--} peer_ms=$peer_ms without_tmpfs_ms=${without_tmpfs:--} with_tmpfs_ms=${with_tmpfs:--} road_render_ms=${road_render:--} road_desktop_ms=${road_desktop:--}"
