#!/bin/bash
# Replays the regression inputs, then fuzzes each target for a bounded time.
#
#   tests/fuzz/run_fuzzers.sh [BUILD_DIR] [SECONDS_PER_TARGET] [TARGET...]
#
# BUILD_DIR defaults to build-fuzz (cmake --preset fuzz && cmake --build
# --preset fuzz); SECONDS_PER_TARGET to 60. Each target starts from its seed
# folder tests/fuzz/seeds/<name>/ plus the repository's fixtures of its kind,
# copied into a scratch corpus so nothing under the source tree changes.
# Exits non-zero when a regression input fails or a target finds a crash;
# the crashing input is saved under BUILD_DIR/fuzz-artifacts/<target>/ and
# belongs under tests/regress/<name>/ once understood.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=${1:-$src/build-fuzz}
seconds=${2:-60}
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(pdf_extract font_program invoice_text workbook worksheet_xml request image_bitmap
  ofd_document invoice_xml ccitt_fax jpeg_header)


declare -A maxlen=([pdf_extract]=65536 [font_program]=65536 [invoice_text]=8192 [workbook]=65536
                [worksheet_xml]=32768 [request]=4096 [image_bitmap]=16384
                [ofd_document]=65536 [invoice_xml]=16384 [ccitt_fax]=16384 [jpeg_header]=4096)
declare -A dict=([pdf_extract]=pdf.dict [request]=json.dict [worksheet_xml]=xml.dict
                [invoice_xml]=xml.dict)

fixtures() {
  case "$1" in
    pdf_extract) ls "$src"/tests/fixtures/*.pdf "$src"/tests/fixtures/qr/*.pdf 2>/dev/null ;;
    workbook) ls "$src"/tests/xlsx/fixtures/*.xlsx 2>/dev/null ;;
    ofd_document) ls "$src"/tests/fixtures/ofd/*.ofd 2>/dev/null | grep -v zip_bomb ;;
    invoice_xml) ls "$src"/tests/fixtures/ofd/*.xml 2>/dev/null ;;
    jpeg_header) ls "$src"/tests/fixtures/pack/*.jpg 2>/dev/null ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallybox-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0

for t in "${targets[@]}"; do
  bin=$build/${t}_fuzzer
  if [ ! -x "$bin" ]; then
    echo "run_fuzzers: $bin is not built" >&2
    failed=1
    continue
  fi
  # Inputs that once crashed must pass before any new fuzzing.
  if [ -d "$src/tests/regress/$t" ] && [ -n "$(ls -A "$src/tests/regress/$t")" ]; then
    echo "== $t: replaying tests/regress/$t"
    if ! "$bin" -rss_limit_mb=2048 -timeout=10 "$src"/tests/regress/"$t"/* \
        > "$scratch/$t.replay.log" 2>&1; then
      tail -n 40 "$scratch/$t.replay.log" >&2
      echo "run_fuzzers: $t fails on a regression input" >&2
      failed=1
      continue
    fi
  fi
  corpus=$scratch/$t.corpus
  mkdir -p "$corpus"
  cp "$here"/seeds/"$t"/* "$corpus"/ 2>/dev/null
  for f in $(fixtures "$t"); do cp "$f" "$corpus"/; done
  artifacts=$build/fuzz-artifacts/$t
  mkdir -p "$artifacts"
  opts=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="${maxlen[$t]}"
        -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -n "${dict[$t]:-}" ] && opts+=(-dict="$here/${dict[$t]}")
  echo "== $t: fuzzing for ${seconds}s from $(ls "$corpus" | wc -l) seeds"
  if "$bin" "${opts[@]}" "$corpus" > "$scratch/$t.log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$scratch/$t.log"
  else
    tail -n 60 "$scratch/$t.log" >&2
    echo "run_fuzzers: $t crashed; input saved under $artifacts/" >&2
    failed=1
  fi
done
exit $failed
