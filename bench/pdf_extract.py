#!/usr/bin/python3
"""Benchmark of the PDF text extraction against poppler's pdftotext.

For every PDF of the corpus (default: tests/fixtures/*.pdf), in one run:
  1. build/pdftext FILE and `pdftotext FILE /dev/null` are each run as a process
     (--runs times, the fastest kept); per file it prints CPU time and peak
     resident memory of both and their ratios (ours / pdftotext). Memory is
     also compared less each program's start-up footprint (the same binary
     run on no input: mostly its shared libraries), which leaves what the
     extraction itself takes. Per-process CPU time is mostly the dynamic
     loader's (libqpdf pulls in GnuTLS); bench/run_all.py compares the
     extraction inside one process against poppler's C++ library.
  2. In one process, pdftext extracts the file --repeat times: the CPU cost
     of one extraction ("in-proc", ms, content order), and the ratio of both
     texts (one pass) to the content-order text alone ("both").
Targets: time ratio <= 1/3 and memory ratio <= 1/2 against pdftotext;
both texts <= 1.3x content order alone. Prints figures; asserts nothing.

Usage: bench/pdf_extract.py [--pdftext build/pdftext] [--runs 5]
                            [--repeat 200] [FILE...]
"""
import argparse
import glob
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd):
    """CPU seconds (user + system), peak RSS (KiB) and exit status.

    CPU time rather than wall time: on a busy machine the wall clock mostly
    measures the wait for a core. The peak comes from a second run under
    GNU time: a child forked straight from Python would inherit Python's own
    peak, which survives exec."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    cpu = usage.ru_utime + usage.ru_stime
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    return cpu, int(out.strip().splitlines()[-1]), os.waitstatus_to_exitcode(status)


def best(cmd, runs):
    results = [run(cmd) for _ in range(runs)]
    return min(r[0] for r in results), min(r[1] for r in results), results[0][2]


def geomean(values):
    values = [v for v in values if v > 0]
    if not values:
        return float("nan")
    product = 1.0
    for v in values:
        product *= v
    return product ** (1.0 / len(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--pdftext", default=os.path.join(ROOT, "build", "pdftext"))
    ap.add_argument("--pdftotext", default="pdftotext")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--repeat", type=int, default=200)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = args.files or sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "*.pdf")))
    if not os.path.exists(args.pdftext):
        sys.exit("no %s: build the pdftext target first" % args.pdftext)

    # Start-up footprints: each program run without a document to read.
    oursStart, oursBase, _ = best([args.pdftext], args.runs)
    popplerStart, popplerBase, _ = best([args.pdftotext, "-v"], args.runs)
    print("start-up: pdftext %.2f ms CPU, %d KiB; pdftotext %.2f ms CPU, %d KiB" % (
        oursStart * 1000, oursBase, popplerStart * 1000, popplerBase))
    print("%-30s %8s %8s %5s | %7s %7s %5s %5s | %8s %5s" % (
        "file", "ours ms", "poppler", "time", "oursKiB", "poppKiB", "mem", "work", "in-proc",
        "both"))
    timeRatios, inProcess, memRatios, workRatios, bothRatios = [], [], [], [], []
    for f in files:
        t1, m1, rc1 = best([args.pdftext, "--quiet", f], args.runs)
        t2, m2, rc2 = best([args.pdftotext, "-q", f, "/dev/null"], args.runs)
        tc, _, _ = best([args.pdftext, "--quiet", "--repeat", str(args.repeat), f], 3)
        tb, _, _ = best([args.pdftext, "--quiet", "--both", "--repeat", str(args.repeat), f], 3)
        work1, work2 = max(m1 - oursBase, 1), max(m2 - popplerBase, 1)
        note = "" if rc1 == 0 and rc2 == 0 else "  (exit %d/%d)" % (rc1, rc2)
        timeRatios.append(t1 / t2)
        inProcess.append((tc - t1) / (args.repeat - 1))
        memRatios.append(m1 / m2)
        workRatios.append(work1 / work2)
        bothRatios.append(tb / tc)
        print("%-30s %8.2f %8.2f %5.2f | %7d %7d %5.2f %5.2f | %8.3f %5.2f%s" % (
            os.path.basename(f)[:30], t1 * 1000, t2 * 1000, t1 / t2, m1, m2, m1 / m2,
            work1 / work2, inProcess[-1] * 1000, tb / tc, note))
    print("geometric means of ours/pdftotext: CPU time per process %.2f, peak memory %.2f "
          "(less start-up %.2f); in one process %.3f ms per extraction; "
          "both texts / content order %.2f" % (
              geomean(timeRatios), geomean(memRatios), geomean(workRatios),
              geomean(inProcess) * 1000, geomean(bothRatios)))


if __name__ == "__main__":
    main()
