#!/usr/bin/python3
"""Ledger append benchmark: one append to the month's ledger workbook against
the rows already in it, and openpyxl doing the same append (load, add the row,
save) to the same ledgers in the same run.

  1. One append to a ledger of 100, 1,000 and 10,000 rows (median of several),
     ours (build/ledger_bench) and openpyxl's.
  2. 1,000 appends to one month's new ledger, ours: total, and the cost of the
     first and last 50.

Times are CPU time (user + system) of the appending process; wall time is
shown too, but on a busy machine it mostly measures the wait for a core.

Usage: /usr/bin/python3 bench/ledger_bench.py [--build build] [--repeat 7]
Build first: cmake --build build --target ledger_bench
Needs python3-openpyxl. Targets: at 10,000 rows at least 10x faster than
openpyxl; cost growing no faster than linearly with the rows.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import openpyxl

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEDGER = "2024-05_报销汇总台账.xlsx"


def ours(bench, folder, times):
    """Wall and CPU milliseconds of each of `times` appends."""
    out = subprocess.run([bench, "append", folder, str(times)], check=True,
                         capture_output=True, text=True).stdout
    return [tuple(float(x) for x in line.split()) for line in out.splitlines()]


def openpyxl_append(path):
    wall, cpu = time.perf_counter(), time.process_time()
    wb = openpyxl.load_workbook(path)
    ws = wb["Sheet1"]
    ws.append(["2024-05-03 10:00:00", "2024-05-03", "24320000000000999999", "北京某某餐饮管理有限公司",
               "餐饮美食", 106, "/home/user/Documents/Tallybox-Archive/2024-05/x.pdf"])
    wb.save(path)
    return (time.perf_counter() - wall) * 1e3, (time.process_time() - cpu) * 1e3


def median(pairs, i):
    return statistics.median(p[i] for p in pairs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--repeat", type=int, default=7)
    args = ap.parse_args()
    bench = os.path.join(os.path.abspath(args.build), "ledger_bench")
    work = tempfile.mkdtemp(prefix="ledger-bench-")
    try:
        print("rows    ours cpu ms  ours wall ms  openpyxl cpu ms  openpyxl wall ms  ratio (cpu)")
        per_row = {}
        for rows in (100, 1000, 10000):
            folder = os.path.join(work, str(rows))
            os.mkdir(folder)
            subprocess.run([bench, "make", os.path.join(folder, LEDGER), str(rows)], check=True)
            seed = os.path.join(work, "seed-%d.xlsx" % rows)
            shutil.copy(os.path.join(folder, LEDGER), seed)
            mine = ours(bench, folder, args.repeat)
            peer_runs = max(3, args.repeat // 2) if rows < 10000 else 3
            peer = []
            for _ in range(peer_runs):
                copy = os.path.join(work, "peer.xlsx")
                shutil.copy(seed, copy)
                peer.append(openpyxl_append(copy))
            c, w = median(mine, 1), median(mine, 0)
            pc, pw = median(peer, 1), median(peer, 0)
            per_row[rows] = c
            print("%-6d  %11.1f  %12.1f  %15.1f  %16.1f  %10.1fx" % (rows, c, w, pc, pw, pc / c))
        print("growth of our CPU time: 100->1,000 rows x%.1f, 1,000->10,000 rows x%.1f"
              " (linear would be x10 at most)" % (per_row[1000] / per_row[100],
                                                 per_row[10000] / per_row[1000]))

        folder = os.path.join(work, "month")
        os.mkdir(folder)
        series = ours(bench, folder, 1000)
        print("1,000 appends to one new month: %.2f s CPU, %.2f s wall; "
              "first 50 %.1f ms CPU each, last 50 %.1f ms CPU each" % (
                  sum(p[1] for p in series) / 1e3, sum(p[0] for p in series) / 1e3,
                  statistics.mean(p[1] for p in series[:50]),
                  statistics.mean(p[1] for p in series[-50:])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
