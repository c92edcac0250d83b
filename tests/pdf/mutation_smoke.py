#!/usr/bin/python3
"""Mutation smoke test of the PDF extraction: damages the fixture PDFs and
the hand-made test PDFs at random (flipped bytes, inserted PDF tokens, cut
and copied spans) and runs pdftext on each result. Every run must end within
the time limit with exit status 0 (text) or 1 (an error): anything else is a
crash, a hang or a sanitizer report, and the input is kept for replay.

Best run against a sanitizer build, e.g.
  cmake -S . -B build-asan -G Ninja -DTALLYBOX_TESTS=OFF \\
        -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer"
  cmake --build build-asan --target pdftext
  tests/pdf/mutation_smoke.py --pdftext build-asan/pdftext --cases 2000

(A libFuzzer target is not offered: Debian 12's clang 14 cannot compile
QPDF's JSON.hh in C++20 mode with libstdc++ 12.)
"""
import argparse
import glob
import os
import random
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOKENS = [b"[", b"]", b"<<", b">>", b"(", b")", b" Do ", b"BT", b"ET", b"q", b"Q", b"1 0 R",
          b"99999999999", b"-1", b"obj", b"endobj", b"stream", b"endstream", b"BI", b"ID",
          b"EI", b"\\", b"Tj", b"TJ", b"'", b"%%EOF", b"xref", b"/Kids", b"/Parent 2 0 R"]


def mutate(rng, data):
    d = bytearray(data or b"%PDF-1.4\n")
    for _ in range(rng.randint(1, 8)):
        p = rng.randrange(len(d)) if d else 0
        op = rng.random()
        if op < 0.3 and d:
            d[p] = rng.randrange(256)
        elif op < 0.6:
            d[p:p] = rng.choice(TOKENS)
        elif op < 0.8:
            del d[p:p + rng.randint(1, 50)]
        elif d:
            q = rng.randrange(len(d))
            d[p:p] = d[q:q + rng.randint(1, 200)]
    # Most damage should reach the parser, not stop at the %%EOF check.
    if not bytes(d).rstrip().endswith(b"%%EOF") and rng.random() < 0.7:
        d += b"\n%%EOF\n"
    return bytes(d)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--pdftext", default=os.path.join(ROOT, "build", "pdftext"))
    ap.add_argument("--cases", type=int, default=500)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--keep", default="/tmp/pdf_mutation_failures")
    args = ap.parse_args()
    seeds = glob.glob(os.path.join(ROOT, "tests", "fixtures", "*.pdf"))
    seeds += glob.glob(os.path.join(ROOT, "build*", "pdf_test_files", "*", "*.pdf"))
    corpus = [open(f, "rb").read() for f in seeds]
    rng = random.Random(args.seed)
    env = dict(os.environ, ASAN_OPTIONS="exitcode=99", UBSAN_OPTIONS="halt_on_error=1:exitcode=98")
    os.makedirs(args.keep, exist_ok=True)
    case = os.path.join(args.keep, "case.pdf")
    failures = 0
    for i in range(args.cases):
        data = mutate(rng, rng.choice(corpus))
        with open(case, "wb") as f:
            f.write(data)
        try:
            r = subprocess.run([args.pdftext, "--both", "--quiet", case], capture_output=True,
                               timeout=args.timeout, env=env)
            bad = r.returncode not in (0, 1)
            why = "exit %d: %s" % (r.returncode, r.stderr[-400:].decode(errors="replace"))
        except subprocess.TimeoutExpired:
            bad, why = True, "timeout"
        if bad:
            failures += 1
            kept = os.path.join(args.keep, "failure_%d_%d.pdf" % (args.seed, i))
            with open(kept, "wb") as f:
                f.write(data)
            print("%s: %s" % (kept, why))
    print("%d cases, %d failures" % (args.cases, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
