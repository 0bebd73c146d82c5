#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR: installs the build into a temporary
# prefix, then builds two programs outside the tree against the installed
# copy - one with find_package(QDDB), one with pkg-config - and runs them on
# a small folder. Fails on the first step that does not work.
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in qdhost bin/qdhost libQDDB_N.so libqdplatform.so libQDCommon.so libImgo.so qd70.mdb QD70.mdb Thumbnail.mdb \
         resources/lang/en.ini include/qddb/catalogue/QDDB.h lib/cmake/QDDB/QDDBConfig.cmake \
         lib/pkgconfig/qddb.pc share/man/man1/qdhost.1; do
  [ -e "$prefix/$f" ] || { echo "install_test: $f is not installed" >&2; exit 1; }
done

# Only public headers are installed: no internal header, no table of system
# calls, no test fixture; and every header they include is installed too
# (one source including all of them compiles against the installed tree alone).
inc=$prefix/include/qddb
private=$(cd "$inc" && find . \( -name '*.inc' -o -name '*Internal.h' -o -name '*Fixture*' \
                               -o -name '*_test*' -o -path './testsupport*' \) -print)
[ -z "$private" ] || { echo "install_test: not public, but installed: $private" >&2; exit 1; }
(cd "$inc" && find . -name '*.h' | sed 's|^\./\(.*\)$|#include "\1"|') > "$work/all_headers.cpp"
c++ -std=c++20 -fsyntax-only -I"$inc" "$work/all_headers.cpp"

# The consumer is copied out, so nothing of the source tree is on its paths.
cp -r "$src/host/install-consumer" "$work/consumer"
cmake -S "$work/consumer" -B "$work/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer-build" >/dev/null
PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
c++ -o "$work/consumer-pc" "$work/consumer/main.cpp" $(pkg-config --cflags --libs qddb)

mkdir -p "$work/drive_c" "$work/folder"
printf 'hello\n' > "$work/folder/a.txt"
cp "$src/resources/lang/en.ini" "$work/folder/b.ini" 2>/dev/null || true
export QDDB_DRIVES="C=$work/drive_c" QDDB_LOG_DIR=$work/log QDDB_TEMP=$work/temp XDG_CACHE_HOME=$work/cache
mkdir -p "$QDDB_TEMP" && chmod 700 "$QDDB_TEMP"
for exe in "$work/consumer-build/qddb_consumer" "$work/consumer-pc"; do
  out=$("$exe" "$work/folder" </dev/null)
  [ "$out" = "files=1 first=a.txt" ] || { echo "install_test: $exe printed '$out'" >&2; exit 1; }
  # It must run from the installed copy, not from the build tree.
  if ldd "$exe" | grep -q "$build"; then echo "install_test: $exe uses the build tree" >&2; exit 1; fi
done
"$prefix/bin/qdhost" --version >/dev/null
echo "install_test: ok"
