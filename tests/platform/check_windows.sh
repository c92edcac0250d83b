#!/bin/sh
# Syntax-checks the Windows build of the platform layer with the mingw-w64
# cross compiler: every src/**/*_win.cpp, plus the platform sources that
# both systems compile. Exits 77 (skipped) when no cross compiler is there.
# Usage: check_windows.sh [source-dir]
set -u
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}

# The -posix variant carries std::thread and std::mutex; the plain name is
# often the win32 thread model, which has neither.
cxx=""
for c in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$c" >/dev/null 2>&1; then
    cxx=$c
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "SKIP: no mingw-w64 C++ cross compiler (Debian: g++-mingw-w64-x86-64)"
  exit 77
fi

files=$(
  find "$src/src" -name '*_win.cpp'
  find "$src/src/platform" -maxdepth 1 -name '*.cpp' ! -name '*_win.cpp' ! -name '*_posix.cpp' \
    ! -name '*_linux.cpp'
)
status=0
count=0
for f in $(echo "$files" | sort); do
  count=$((count + 1))
  if ! "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$src/src" "$f"; then
    echo "FAILED: $f"
    status=1
  fi
done
echo "checked $count files with $cxx"
exit $status
