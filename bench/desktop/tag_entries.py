#!/usr/bin/env python3
"""Files a peer's thumbnails into a desktop thumbnail cache as the
freedesktop.org Thumbnail Managing Standard names and tags them.

  tag_entries.py CACHE_HOME PNG_DIR FILE...

For each FILE, PNG_DIR/<name without extension>.png (a PNG the peer wrote,
e.g. vipsthumbnail -s 256x256 -o PNG_DIR/%s.png) goes to
CACHE_HOME/thumbnails/large/<md5 of the URI>.png with the tags Thumb::URI,
Thumb::MTime, Thumb::Size and Software inserted as tEXt chunks after its
header; directories 0700, files 0600. The URI is "file://" and the
absolute path percent-encoded as GLib encodes it. Written apart from the
code it measures, so the entries are the desktop's, not QDDB's.
"""
import hashlib
import os
import struct
import sys
import urllib.parse
import zlib

KEPT = "/-_.!~*'()&=:@+$,"  # with letters and digits, what GLib leaves unencoded


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    cache, pngs, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    large = os.path.join(cache, "thumbnails", "large")
    os.makedirs(large, mode=0o700, exist_ok=True)
    for d in (os.path.join(cache, "thumbnails"), large):
        os.chmod(d, 0o700)
    for f in files:
        path = os.path.abspath(f)
        uri = "file://" + urllib.parse.quote(os.fsencode(path), safe=KEPT)
        st = os.stat(path)
        png = open(os.path.join(pngs, os.path.splitext(os.path.basename(f))[0] + ".png"), "rb").read()
        if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
            sys.exit("tag_entries: %s is no PNG" % f)
        tags = b"".join(chunk(b"tEXt", k + b"\0" + v.encode()) for k, v in (
            (b"Thumb::URI", uri), (b"Thumb::MTime", str(int(st.st_mtime))),
            (b"Thumb::Size", str(st.st_size)), (b"Software", "vipsthumbnail")))
        out = png[:33] + tags + png[33:]
        target = os.path.join(large, hashlib.md5(uri.encode()).hexdigest() + ".png")
        fd = os.open(target + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.write(fd, out)
        os.close(fd)
        os.replace(target + ".tmp", target)


if __name__ == "__main__":
    main()
