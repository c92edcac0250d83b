#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# the unit and end-to-end suites (plus the browser tests) on the normal
# build, the same suites under AddressSanitizer+UndefinedBehaviorSanitizer
# and under ThreadSanitizer, a bounded run of each fuzz target, and the
# unit and end-to-end suites of the Windows build under Wine (whose
# libraries are built in the background meanwhile).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# ccache (where installed) keys on paths relative to the checkout, so clones
# in other folders reuse each other's results.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

# Each stage's time is printed as the next one starts, and the total at the end.
stage_name=""
stage_start=$SECONDS
stage_done() {
  if [[ -n $stage_name ]]; then
    printf '==== %s: %d s (total %d s) ====\n' "$stage_name" $((SECONDS - stage_start)) "$SECONDS"
  fi
}
step() {
  stage_done
  stage_name="$*"
  stage_start=$SECONDS
  printf '\n==== %s ====\n' "$*"
}

# The Windows libraries are cross-built from Debian's sources once and
# cached (~/.cache/tallybox/windows); on a fresh machine that is a quarter
# of an hour of compiling, so it runs beside the Linux stages at the lowest
# priority, on the processor time their tests leave idle, and the Windows
# stage waits for it.
win_deps=""
win_deps_log=${TALLYBOX_WIN_BUILD:-$PWD/build-windows}/libraries.log
finish() {
  if [[ -n $win_deps ]] && kill -0 "$win_deps" 2>/dev/null; then
    kill -- "-$win_deps" 2>/dev/null || kill "$win_deps" 2>/dev/null || true
  fi
  stage_done
}
trap finish EXIT

step "dependencies"
scripts/install_deps.sh windows
# Its own process group, so that an early end of this script stops it whole.
mkdir -p "$(dirname "$win_deps_log")"
set -m
nice -n 19 scripts/build_windows.sh --deps-only --tests >"$win_deps_log" 2>&1 &
win_deps=$!
set +m

step "browser test dependencies"
# playwright-core only drives Debian's chromium; it downloads no browser.
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)

step "build and test (RelWithDebInfo)"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs" --timeout 900

if [[ -x tests/fuzz/run_fuzzers.sh ]]; then
  # The clang build of the whole tree; it also checks the lock annotations
  # (-Wthread-safety, as errors).
  step "fuzz (bounded) and clang's lock check"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$jobs"
  # 30 s a target keeps a first run on a fresh 2-core machine within its
  # hour; longer runs are for tests/fuzz/run_fuzzers.sh by hand.
  tests/fuzz/run_fuzzers.sh build-fuzz 30
fi

# The sanitizer builds run the stress suites at a smaller scale.
export TALLYBOX_STRESS_SCALE=0.25
for preset in asan tsan; do
  step "build and test ($preset)"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs" --timeout 1800
done

# The Windows program and its unit test programs, cross-built with
# mingw-w64 (libraries cached under ~/.cache/tallybox/windows), and the unit
# and end-to-end suites run against them under Wine.
step "Windows build and its suites under Wine"
if ! wait "$win_deps"; then
  win_deps=""
  tail -n 60 "$win_deps_log" >&2
  echo "the Windows libraries could not be built; full log: $win_deps_log" >&2
  exit 1
fi
win_deps=""
grep -E '^ +[^ ]+: [0-9]+ s$|^libraries ready' "$win_deps_log" || true
scripts/test_windows.sh
