#!/usr/bin/env bash
# Installs the Debian packages that are missing: `build` for building and
# running the program, `test` for that plus everything the test suites use,
# `windows` for those plus the Windows cross-build and Wine.
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ pkg-config
  libqpdf-dev libcpp-httplib-dev nlohmann-json3-dev libre2-dev libzip-dev libpugixml-dev
  libzbar-dev libtiff-dev poppler-data libgtest-dev
  libleptonica-dev libtesseract-dev tesseract-ocr-chi-sim tesseract-ocr-eng tesseract-ocr-osd
)
test_pkgs=(
  python3 python3-openpyxl python3-reportlab python3-fonttools python3-qrcode python3-pil
  qpdf poppler-utils ghostscript fonts-wqy-zenhei
  clang libclang-rt-14-dev g++-mingw-w64-x86-64
  chromium nodejs npm fonts-noto-color-emoji
  libreoffice-calc-nogui ccache
  tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-eng
)
# The Windows build (scripts/build_windows.sh) and its tests under Wine.
windows_pkgs=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev debian-archive-keyring unicode-data
  python3-six wine wine64
)

want=("${build_pkgs[@]}")
case "${1:-build}" in
  test) want+=("${test_pkgs[@]}") ;;
  windows) want+=("${test_pkgs[@]}" "${windows_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # nodejs may come with its own npm; a node on PATH is enough.
    if [[ "$p" == npm ]] && command -v npm >/dev/null; then continue; fi
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
