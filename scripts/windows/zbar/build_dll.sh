#!/usr/bin/env bash
# Builds zbar's image scanner with its QR decoder as one Windows DLL,
# libzbar-0.dll, with its import library and headers, from zbar's source
# (Debian's source package, unpacked with its patches applied).
#
# Only the parts an image scan needs are compiled (no video, window,
# processor, ImageMagick or other symbologies); zbar's own build would
# need its whole autotools tool chain for the same result. zbar calls iconv,
# which mingw-w64 lacks: iconv.c beside this script supplies it over
# Windows' code pages. zbar is LGPL-2.1-or-later; it stays a DLL so that a
# user can build and drop in a modified one (this script, run the same way,
# does so).
#
# Usage: build_dll.sh ZBAR_SOURCE WORK_DIR PREFIX [HOST]
#   installs PREFIX/bin/libzbar-0.dll, PREFIX/lib/libzbar.dll.a and
#   PREFIX/include/zbar.h (with include/zbar/); HOST defaults to
#   x86_64-w64-mingw32 (its -gcc-posix compiler, windres and nm are used).
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
prefix=$3
host=${4:-x86_64-w64-mingw32}
here=$(cd "$(dirname "$0")" && pwd)
cc=$host-gcc-posix
mkdir -p "$work" "$prefix/bin" "$prefix/lib" "$prefix/include"

# The sources of zbar/Makefile.am for a scanner of still images with the QR
# symbology; video.c and window.c (with their null back ends) only because
# convert.c refers to them.
sources=(config.c error.c symbol.c image.c convert.c refcnt.c img_scanner.c scanner.c
  decoder.c misc.c video.c video/null.c window.c window/null.c decoder/qr_finder.c
  qrcode/qrdec.c qrcode/qrdectxt.c qrcode/rs.c qrcode/isaac.c qrcode/bch15_5.c
  qrcode/binarize.c qrcode/util.c)

# What configure would define for this build.
version=$(sed -n 's/^AC_INIT(\[zbar\], \[\([0-9.]*\)\].*/\1/p' "$src/configure.ac")
lib_version=$(sed -n 's/^AC_SUBST(\[LIB_VERSION\], \[\([0-9:]*\)\])/\1/p' "$src/configure.ac")
IFS=. read -r major minor patch <<<"$version"
IFS=: read -r cur rev age <<<"$lib_version"
[[ -n $major && -n $cur ]] || { echo "zbar: no version in configure.ac" >&2; exit 1; }
cat >"$work/config.h" <<CONFIG
#define ENABLE_QRCODE 1
#define HAVE_ERRNO_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define ZBAR_VERSION_MAJOR $major
#define ZBAR_VERSION_MINOR $minor
#define ZBAR_VERSION_PATCH ${patch:-0}
#define LIB_VERSION_MAJOR $((cur - age))
#define LIB_VERSION_MINOR $age
#define LIB_VERSION_REVISION $rev
#define PACKAGE_VERSION "$version"
#define VERSION "$version"
CONFIG

flags=(-O2 -Wno-parentheses -I"$work" -I"$here" -I"$src/include" -I"$src/zbar")
objects=()
for s in "${sources[@]}"; do objects+=("$work/$(echo "$s" | tr / _).o"); done
# One compiler per core; xargs fails when any of them does.
for i in "${!sources[@]}"; do printf '%s\0%s\0' "${objects[$i]}" "$src/zbar/${sources[$i]}"; done |
  xargs -0 -n 2 -P "$(nproc)" "$cc" "${flags[@]}" -c -o
"$cc" -O2 -I"$work" -c "$here/iconv.c" -o "$work/iconv.o"
"$host-windres" -I"$work" -I"$src/include" "$src/zbar/libzbar.rc" -o "$work/libzbar-rc.o"

# The exports zbar's own build gives its DLL (its -export-symbols-regex).
{
  echo "EXPORTS"
  "$host-nm" -g --defined-only "${objects[@]}" |
    awk '$2 == "T" || $2 == "D" || $2 == "B" || $2 == "R" { print $3 }' |
    grep -E '^(zbar|_zbar.*_error)_' | sort -u
} >"$work/libzbar.def"
dll=libzbar-$((cur - age)).dll
"$cc" -shared -o "$work/$dll" "${objects[@]}" "$work/iconv.o" "$work/libzbar-rc.o" \
  "$work/libzbar.def" -Wl,--out-implib,"$work/libzbar.dll.a" -static -s
cp "$work/$dll" "$prefix/bin/"
cp "$work/libzbar.dll.a" "$prefix/lib/"
cp "$src/include/zbar.h" "$prefix/include/"
rm -rf "$prefix/include/zbar"
cp -r "$src/include/zbar" "$prefix/include/zbar"
