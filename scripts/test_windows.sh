#!/usr/bin/env bash
# Builds the Windows program and its unit test programs (scripts/
# build_windows.sh) and runs the unit and end-to-end suites under Wine, in
# a Wine prefix of this run's own, headless.
# Usage: scripts/test_windows.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_dir=${TALLYBOX_WIN_BUILD:-$root/build-windows}

start=$SECONDS
scripts/build_windows.sh --tests
built=$SECONDS

for tool in wine wineserver wineboot; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool: run scripts/install_deps.sh windows" >&2
    exit 1
  }
done
export WINEPREFIX=$build_dir/wine-prefix
export WINEDEBUG=-all
export WINEARCH=win64
# No window system, and no offer to install Mono or Gecko.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
rm -rf "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The prefix is made and booted once; then a persistent wine server keeps
# it: without one every test program starts and stops its own, and the
# pipes of Wine's helper processes keep ctest waiting.
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
booted=$SECONDS

# The browser suite drives the Linux program only.
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 900 -LE "browser|bench" "$@"
echo "Windows suites: build $((built - start)) s, Wine prefix $((booted - built)) s," \
  "tests $((SECONDS - booted)) s"
