#!/usr/bin/env bash
# Builds the Windows program: build-windows/tallybox.exe, statically linked
# but for zbar (libzbar-0.dll beside it: zbar's licence, the LGPL, lets
# users replace it), and build-windows/Tallybox-windows-x64.zip for users.
#
# The libraries are built from Debian's source packages with the mingw-w64
# cross compiler, once: they go to a cache outside the build tree
# (~/.cache/tallybox/windows/<key>, the key naming the package versions and
# the compiler), which later runs reuse. The sources come through apt with
# an apt configuration of this script's own; the machine's apt setup is
# never read for sources nor changed.
#
# Usage: scripts/build_windows.sh [--deps-only] [--tests]
#   --deps-only  only build the library cache and print its folder
#   --tests      also build GoogleTest and the unit test programs (for Wine)
# Environment: TALLYBOX_WIN_CACHE (cache root), TALLYBOX_WIN_BUILD (build
# folder, default build-windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh windows

deps_only=0
with_tests=OFF
for a in "$@"; do
  case $a in
    --deps-only) deps_only=1 ;;
    --tests) with_tests=ON ;;
    *) echo "unknown option: $a" >&2; exit 2 ;;
  esac
done

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
for tool in "$cxx" dpkg-source cmake ninja pkg-config; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool: run scripts/install_deps.sh windows" >&2
    exit 1
  }
done
jobs=$(nproc)
cache_root=${TALLYBOX_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tallybox/windows}
build_dir=${TALLYBOX_WIN_BUILD:-$root/build-windows}
sysroot=/usr/$host
# Bumped whenever the way the libraries are built changes.
recipe=3

# Source packages of the libraries the program links, in build order. Each
# one's licence files are kept with the build (licences/<package>), for
# THIRD-PARTY.txt (scripts/third_party.py), which must list exactly these.
packages=(nlohmann-json3 libjpeg-turbo re2 libzip pugixml cpp-httplib qpdf tiff zbar libpng1.6
  leptonlib tesseract)
# Debian's own Windows builds whose code the program links too: zlib, and
# what -static brings in (GCC's runtime and C++ library; mingw-w64's C
# runtime start-up code and winpthreads).
linked_binary_packages=(libz-mingw-w64-dev gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  mingw-w64-x86-64-dev)
# Debian's packages of data files the zip ships: the OCR models, beside the
# program in tessdata/ (their source package cannot be had from the archive
# here; the binary packages hold the plain files).
shipped_data_packages=(tesseract-ocr-chi-sim tesseract-ocr-eng tesseract-ocr-osd)
# GoogleTest only for the test programs.
test_packages=(googletest)

# --- private apt configuration -------------------------------------------
apt_dir=$cache_root/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources.list.d/bookworm-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Etc::Preferences=/dev/null" -o "Dir::Etc::PreferencesParts=/dev/null"
  -o "APT::Sandbox::User=root")

# The package lists are refreshed at most once a day; so is what is known
# about versions the archive does not serve.
stamp=$apt_dir/lists/.updated
unavailable=$apt_dir/lists/.unavailable
if [[ ! -f $stamp || -n $(find "$stamp" -mmin +1440) ]]; then
  apt-get "${apt_opts[@]}" -qq update
  rm -f "$unavailable"
  touch "$stamp"
fi
touch "$unavailable"

# Source packages are downloaded once into $sources. An index may list a
# version whose files the archive does not serve (a security update whose
# files have not reached the mirror); the newest version that can be had
# is taken, and the newer ones are not asked for again that day (only once
# an older one came, so that a network failure is not taken for them).
sources=$cache_root/sources
mkdir -p "$sources"
declare -A version
for p in "${packages[@]}" "${test_packages[@]}"; do
  missing=()
  for v in $(apt-cache "${apt_opts[@]}" showsrc "$p" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -rV | uniq); do
    [[ -f $sources/${p}_${v#*:}.dsc ]] && { version[$p]=$v; break; }
    grep -qxF "$p $v" "$unavailable" && continue
    if (cd "$sources" && apt-get "${apt_opts[@]}" -qq source --download-only "$p=$v" \
      >/dev/null 2>&1); then
      version[$p]=$v
      break
    fi
    missing+=("$p $v")
  done
  if [[ -n ${version[$p]:-} && ${#missing[@]} -gt 0 ]]; then
    printf '%s\n' "${missing[@]}" >>"$unavailable"
  fi
  if [[ -z ${version[$p]:-} ]]; then
    echo "no Debian source package $p could be downloaded" >&2
    exit 1
  fi
done
compiler=$("$cxx" -dumpfullversion)
key_text=$(for p in "${packages[@]}" "${test_packages[@]}"; do echo "$p ${version[$p]}"; done | sort
  echo "gcc $compiler"
  echo "zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
  echo "recipe $recipe")
key=$(echo "$key_text" | sha256sum | cut -c1-16)
prefix=$cache_root/$key

# --- the libraries ---------------------------------------------------------
# Each package is built into $prefix and marked done with $prefix/.done-<p>.
build_package() {
  local p=$1 work=$2 src
  dpkg-source -x --no-check "$sources/${p}_${version[$p]#*:}.dsc" "$work/src" >/dev/null
  src=$work/src
  # Its licence: Debian's record of it, and the upstream licence and
  # notice files.
  mkdir -p "$prefix/licences/$p"
  cp "$src/debian/copyright" "$prefix/licences/$p/debian-copyright"
  find "$src" -maxdepth 1 -type f \( -iname '*licen[cs]e*' -o -iname 'copying*' \
    -o -iname 'notice*' -o -iname 'copyright*' \) -exec cp {} "$prefix/licences/$p/" \;
  local cm=(cmake -G Ninja -S "$src" -B "$work/build"
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
    -DTALLYBOX_WIN_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=
    -DPKG_CONFIG_EXECUTABLE="$prefix/pkg-config"
    -DZLIB_INCLUDE_DIR="$sysroot/include" -DZLIB_LIBRARY="$sysroot/lib/libz.a"
    -Wno-dev)
  case $p in
    nlohmann-json3)
      "${cm[@]}" -DJSON_BuildTests=OFF ;;
    libjpeg-turbo)
      "${cm[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF ;;
    re2)
      # Debian's source drops the generated tables; they are made again
      # from Debian's Unicode data, as its own build does.
      (cd "$src" && perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
        python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
        python3 re2/make_unicode_groups.py >re2/unicode_groups.cc)
      "${cm[@]}" -DRE2_BUILD_TESTING=OFF
      # Its CMake build installs no pkg-config file (its Makefile does).
      mkdir -p "$prefix/lib/pkgconfig"
      cat >"$prefix/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
Name: re2
Description: regular expression engine
Version: ${version[$p]%%+*}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lre2
EOF
      ;;
    libzip)
      "${cm[@]}" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
        -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_DOC=OFF ;;
    pugixml)
      "${cm[@]}" ;;
    cpp-httplib)
      # Debian's installed httplib.h holds declarations only (the rest is in
      # its shared library); the source package has the whole header.
      mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
      cp "$src/httplib.h" "$prefix/include/"
      cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
Name: cpp-httplib
Description: header-only HTTP library (no TLS, no compression)
Version: ${version[$p]%%+*}
Cflags: -I\${prefix}/include
Libs: -lws2_32
EOF
      return 0 ;;
    qpdf)
      # Its configure checks ask for "Advapi32", which a case-sensitive
      # file system does not have.
      sed -i 's/Advapi32/advapi32/' "$src/CMakeLists.txt"
      "${cm[@]}" -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
        -DDEFAULT_CRYPTO=native -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF \
        -DZLIB_H_PATH="$sysroot/include" -DZLIB_LIB_PATH="$sysroot/lib/libz.a" \
        -DLIBJPEG_H_PATH="$prefix/include" -DLIBJPEG_LIB_PATH="$prefix/lib/libjpeg.a"
      cmake --build "$work/build" -j"$jobs" --target libqpdf
      cmake --install "$work/build" --component dev >/dev/null
      return 0 ;;
    tiff)
      # Only the library, with its built-in codecs (CCITT fax, LZW,
      # PackBits) and the Deflate and JPEG ones scanners write.
      "${cm[@]}" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
        -Dtiff-opengl=OFF -Dcxx=OFF -Dzlib=ON -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg=ON \
        -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF ;;
    zbar)
      "$root/scripts/windows/zbar/build_dll.sh" "$src" "$work/build" "$prefix" "$host"
      return 0 ;;
    libpng1.6)
      "${cm[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF ;;
    leptonlib)
      # Photos and scans: JPEG, PNG, TIFF and BMP (built in); no GIF, WebP
      # or JPEG 2000, and none of its programs.
      "${cm[@]}" -DSW_BUILD=OFF -DBUILD_PROG=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON
      cmake --build "$work/build" -j"$jobs"
      cmake --install "$work/build" >/dev/null
      # Its pkg-config file names none of the libraries a static link needs.
      sed -i 's/^Libs.private:.*/Requires.private: libpng libtiff-4 libjpeg zlib/' \
        "$prefix/lib/pkgconfig/lept.pc"
      return 0 ;;
    tesseract)
      # The Windows sockets library by its file's name (a case-sensitive
      # file system has no "Ws2_32"), also in its pkg-config file for a
      # static link.
      sed -i 's/set(LIB_Ws2_32 Ws2_32)/set(LIB_Ws2_32 ws2_32)/' "$src/CMakeLists.txt"
      sed -i 's/^Libs.private:.*/Libs.private: -lws2_32/' "$src/tesseract.pc.cmake"
      # The library and its engines only: no training tools, no viewer, no
      # network or archive support, no OpenMP (the program reads a page on
      # one thread), and no -march=native, which would tie the program to
      # the build machine's processor (the SIMD kernels are chosen at run
      # time instead).
      "${cm[@]}" -DSW_BUILD=OFF -DBUILD_TRAINING_TOOLS=OFF -DGRAPHICS_DISABLED=ON \
        -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON -DOPENMP_BUILD=OFF -DBUILD_TESTS=OFF \
        -DENABLE_LTO=OFF -DINSTALL_CONFIGS=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
        -DLeptonica_DIR="$prefix/lib/cmake/leptonica" ;;
    googletest)
      "${cm[@]}" -DINSTALL_GTEST=ON -DBUILD_GMOCK=OFF ;;
  esac
  cmake --build "$work/build" -j"$jobs"
  cmake --install "$work/build" >/dev/null
}

mkdir -p "$prefix"
echo "$key_text" >"$prefix/versions.txt"
# pkg-config sees the cross prefix only, and always the static link lines.
cat >"$prefix/pkg-config" <<EOF
#!/bin/sh
PKG_CONFIG_LIBDIR='$prefix/lib/pkgconfig:$prefix/share/pkgconfig:$sysroot/lib/pkgconfig'
PKG_CONFIG_SYSROOT_DIR=
export PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
exec pkg-config --static "\$@"
EOF
chmod +x "$prefix/pkg-config"
deps_start=$SECONDS
wanted=("${packages[@]}")
[[ $with_tests == ON ]] && wanted+=("${test_packages[@]}")
for p in "${wanted[@]}"; do
  [[ -f $prefix/.done-$p ]] && continue
  echo "== building $p ${version[$p]} for Windows"
  package_start=$SECONDS
  work=$(mktemp -d "$cache_root/work-$p.XXXXXX")
  log=$work.log
  # In the background so that errexit holds inside (an `if` would lift it).
  (build_package "$p" "$work") >"$log" 2>&1 &
  if wait $!; then
    touch "$prefix/.done-$p"
    rm -f "$log"
  else
    tail -40 "$log" >&2
    echo "building $p failed; full log: $log" >&2
    exit 1
  fi
  rm -rf "$work"
  echo "   $p: $((SECONDS - package_start)) s"
done
echo "libraries ready in $prefix ($((SECONDS - deps_start)) s)"

if [[ $deps_only == 1 ]]; then
  echo "$prefix"
  exit 0
fi

# --- the program -----------------------------------------------------------
# -O2 as the Linux build: GCC 12 at -O3 warns falsely (-Wrestrict) inside
# std::string.
exe_start=$SECONDS
cmake -G Ninja -S "$root" -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DTALLYBOX_WIN_PREFIX="$prefix" -DPKG_CONFIG_EXECUTABLE="$prefix/pkg-config" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTALLYBOX_TESTS="$with_tests" >/dev/null
# The program, and with --tests the unit test programs (benchmarks and
# developer tools are not built for Windows).
targets=(tallybox)
if [[ $with_tests == ON ]]; then
  for d in "$root"/tests/*/; do
    d=$(basename "$d")
    compgen -G "$root/tests/$d/*_test.cpp" >/dev/null && targets+=("${d}_tests")
  done
fi
cmake --build "$build_dir" -j"$jobs" --target "${targets[@]}"
"$host-strip" "$build_dir/tallybox.exe"
echo "built $build_dir/tallybox.exe ($(stat -c %s "$build_dir/tallybox.exe") bytes," \
  "$((SECONDS - exe_start)) s)"

# --- the download for users ------------------------------------------------
# The program, zbar's DLL, the OCR models (tessdata/, which the program
# reads beside it), the read-me, Tallybox's licence, the licences of every
# library linked in and of the models (THIRD-PARTY.txt, made from what was
# built), and the complete source of the DLL (LGPL-2.1 section 4): Debian's
# source package of zbar and the script and iconv that build it.
"$root/scripts/third_party.py" --prefix "$prefix" >"$build_dir/THIRD-PARTY.txt"
if ! cmp -s "$build_dir/THIRD-PARTY.txt" "$root/THIRD-PARTY.txt"; then
  echo "note: THIRD-PARTY.txt differs from this build's; refresh it with" \
    "scripts/third_party.py --prefix $prefix >THIRD-PARTY.txt" >&2
fi
stage=$build_dir/zip
rm -rf "$stage" "$build_dir/Tallybox-windows-x64.zip"
mkdir -p "$stage/Tallybox/zbar-source" "$stage/Tallybox/tessdata"
cp "$build_dir/tallybox.exe" "$prefix"/bin/libzbar-*.dll "$stage/Tallybox/"
cp "$build_dir"/tessdata/{chi_sim,eng,osd}.traineddata "$stage/Tallybox/tessdata/"
sed 's/$/\r/' "$root/docs/windows-readme.txt" >"$stage/Tallybox/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/Tallybox/LICENSE.txt"
sed 's/$/\r/' "$build_dir/THIRD-PARTY.txt" >"$stage/Tallybox/THIRD-PARTY.txt"
zbar_dsc=$sources/zbar_${version[zbar]#*:}.dsc
cp "$zbar_dsc" $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$zbar_dsc" |
  sed "s|^|$sources/|") "$root"/scripts/windows/zbar/* "$stage/Tallybox/zbar-source/"
(cd "$stage" && python3 -m zipfile -c ../Tallybox-windows-x64.zip Tallybox)
rm -rf "$stage"
echo "packed $build_dir/Tallybox-windows-x64.zip" \
  "($(stat -c %s "$build_dir/Tallybox-windows-x64.zip") bytes)"
