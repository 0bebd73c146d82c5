#!/usr/bin/env bash
# The demo of ./run demo: bash host/demo.sh BUILD_DIR [qdhost show options]
# Writes a sample folder (one file of every kind the catalogue takes, a
# hidden file and an unsupported one) under BUILD_DIR/demo, runs
# `qdhost show` on it with a contact sheet, and says where everything went.
# The demo keeps its catalogue, thumbnail cache, settings and logs in its
# own product drive under BUILD_DIR/demo, so it never touches the user's.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
[ $# -gt 0 ] && shift
qdhost=$build/bin/qdhost
sampler=$build/tools/qdhost_sample
for exe in "$qdhost" "$sampler"; do
  [ -x "$exe" ] || { echo "demo: $exe is not built" >&2; exit 1; }
done

demo=$build/demo
sample=$demo/sample
sheet=$demo/contact-sheet.jpg
rm -rf "$sample" "$demo/drive_c" "$sheet"
mkdir -p "$sample" "$demo/drive_c" "$demo/log"
export QDDB_DRIVES="C=$demo/drive_c"
export QDDB_LOG_DIR=$demo/log

echo "== sample folder $sample"
"$sampler" "$sample"
# Files as phones, the web and other programs make them, written by those
# formats' own tools from the sample's pictures: a HEIC photo, a WebP, a
# palette PNG, and the photo stored turned with an EXIF orientation (6: the
# viewer turns it a quarter clockwise).
if command -v heif-enc >/dev/null; then heif-enc -q 80 "$sample/screenshot.png" -o "$sample/phone.heic" >/dev/null; fi
if command -v cwebp >/dev/null; then cwebp -quiet -q 80 "$sample/screenshot.png" -o "$sample/web.webp"; fi
if [ -x /usr/bin/convert ]; then /usr/bin/convert "$sample/screenshot.png" -colors 64 "PNG8:$sample/palette.png"; fi
if [ -f "$sample/photo.jpg" ]; then
  {
    head -c 2 "$sample/photo.jpg"
    printf '\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00'
    tail -c +3 "$sample/photo.jpg"
  } >"$sample/turned-photo.jpg"
fi
echo
echo "== qdhost show $sample --sheet $sheet"
status=0
"$qdhost" show "$sample" --sheet "$sheet" "$@" || status=$?
echo
echo "contact sheet: $sheet"
echo "catalogue:     $demo/drive_c/Quilldesk/Data/QD70.mdb (thumbnail cache Thumbnail.mdb beside it)"
echo "logs:          $demo/log"
exit $status
