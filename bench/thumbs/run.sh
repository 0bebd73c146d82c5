#!/usr/bin/env bash
# Thumbnail worker benchmark beside vipsthumbnail, on one corpus it writes
# into the build directory:
#   bench/thumbs/run.sh BUILD_DIR [FILES]
# FILES photo-like 3000 x 2000 JPEGs (default 1000). Ours: a host shows the
# folder through QDDB_GetFolderInfo; first pass (render, store, notify),
# second pass (from the cache), Stop during a rendering pass. Beside it,
# vipsthumbnail -s 180x250 over the same files in one process with
# VIPS_CONCURRENCY=1 (its start-up on a tiny file subtracted), the best of
# two runs taken in turn with ours. Prints items per second and the ratios
# against their goals.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
files=${2:-1000}
bench=$build/bin/thumbs_bench
[ -x "$bench" ] || cmake --build "$build" --target thumbs_bench
work=$build/thumbs-bench
corpus=$work/corpus-$files
mkdir -p "$corpus" "$work/vips"
if [ ! -f "$corpus/.complete" ]; then
  "$bench" corpus "$corpus" "$files"
  touch "$corpus/.complete"
fi
now() { date +%s%N; }
vips=$(command -v vipsthumbnail || true)

vips_ips=""
if [ -n "$vips" ]; then
  python3 - "$work/tiny.png" <<'PY'
import struct, sys, zlib
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(b"\0\x80")) + chunk(b"IEND", b""))
PY
  startup=""
  for i in 1 2 3; do
    t0=$(now); VIPS_CONCURRENCY=1 "$vips" -s 180x250 -o "$work/vips/%s.jpg" "$work/tiny.png"; t1=$(now)
    d=$(( (t1 - t0) / 1000 )); if [ -z "$startup" ] || [ "$d" -lt "$startup" ]; then startup=$d; fi
  done
fi

best_first=""; best_second=""; stop_ms=""; best_vips=""
for round in 1 2; do
  data=$work/data-$round
  rm -rf "$data"; mkdir -p "$data"
  # The desktop's thumbnail cache of the run's own, empty: never the user's.
  rm -rf "$work/xdg-cache"; export XDG_CACHE_HOME=$work/xdg-cache
  touch -d '2024-01-01 00:00' "$corpus"/photo*.jpg
  line=$("$bench" run "$corpus" "$data" "$files" | tee /dev/stderr | grep '^RESULT')
  first=$(sed 's/.*first_ips=\([0-9.]*\).*/\1/' <<<"$line")
  second=$(sed 's/.*second_ips=\([0-9.]*\).*/\1/' <<<"$line")
  stop=$(sed 's/.*stop_ms=\([0-9.]*\).*/\1/' <<<"$line")
  if [ -z "$best_first" ] || awk "BEGIN{exit !($first > $best_first)}"; then best_first=$first; fi
  if [ -z "$best_second" ] || awk "BEGIN{exit !($second > $best_second)}"; then best_second=$second; fi
  if [ -z "$stop_ms" ] || awk "BEGIN{exit !($stop > $stop_ms)}"; then stop_ms=$stop; fi
  if [ -n "$vips" ]; then
    t0=$(now); VIPS_CONCURRENCY=1 "$vips" -s 180x250 -o "$work/vips/%s.jpg" "$corpus"/photo*.jpg; t1=$(now)
    us=$(( (t1 - t0) / 1000 - startup ))
    ips=$(awk "BEGIN{printf \"%.3f\", $files / ($us / 1e6)}")
    echo "vipsthumbnail: $files files in $((us / 1000)) ms, $ips items/s" >&2
    if [ -z "$best_vips" ] || awk "BEGIN{exit !($ips > $best_vips)}"; then best_vips=$ips; fi
  fi
done

status=0
printf '\n%-28s %12s\n' "" "items/s"
printf '%-28s %12.1f\n' "first pass (ours)" "$best_first"
printf '%-28s %12.1f\n' "second pass (ours, cached)" "$best_second"
if [ -n "$best_vips" ]; then
  printf '%-28s %12.1f\n' "vipsthumbnail, 1 thread" "$best_vips"
  r=$(awk "BEGIN{printf \"%.2f\", $best_first / $best_vips}")
  ok=$(awk "BEGIN{print ($r >= 0.9) ? \"ok\" : \"BELOW\"}"); [ "$ok" = ok ] || status=1
  printf 'first / vipsthumbnail        %8s   goal >= 0.9  %s\n' "$r" "$ok"
fi
r=$(awk "BEGIN{printf \"%.1f\", $best_second / $best_first}")
ok=$(awk "BEGIN{print ($r >= 20) ? \"ok\" : \"BELOW\"}"); [ "$ok" = ok ] || status=1
printf 'second / first               %8s   goal >= 20   %s\n' "$r" "$ok"
onefile=$(awk "BEGIN{printf \"%.1f\", 1000 / $best_first}")
ok=$(awk "BEGIN{print ($stop_ms <= 2 * $onefile) ? \"ok\" : \"SLOW\"}")
printf 'Stop during a pass           %8.1f ms (one file %s ms)  %s\n' "$stop_ms" "$onefile" "$ok"
exit $status
