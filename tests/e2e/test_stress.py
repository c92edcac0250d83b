"""The program under load: a scan of thousands of invoices spread over
several months while the monitor receives a burst of more, with the status
polled every 100 ms and start, stop, clear and language calls interleaved.

Sizes shrink with TALLYBOX_STRESS_SCALE (0.1 for the sanitizer builds);
TALLYBOX_STRESS_SEED replays the order of the interleaved calls.
"""

import collections
import os
import random
import shutil
import tempfile
import threading
import time
import unittest

import invoice_pdfs
import load_tools
from harness import Tallybox, skip_on_wine, wait_for

FULL_SCAN = 2000
FULL_BURST = 500
DUPLICATE_EVERY = 40  # one file in 40 repeats an earlier file's number
MAX_THREADS = 128
MAX_HWM_MB = 1536


@skip_on_wine("not yet run under Wine")
class StressTest(unittest.TestCase):
    def setUp(self):
        self.seed = load_tools.seed_from_env("TALLYBOX_STRESS_SEED")
        print("\nstress seed: TALLYBOX_STRESS_SEED=%d" % self.seed, flush=True)
        self.rng = random.Random(self.seed)
        self.root = tempfile.mkdtemp(prefix="tallybox-stress-")
        self.watch = os.path.join(self.root, "watch")
        self.archive = os.path.join(self.root, "archive")
        self.staging = os.path.join(self.root, "staging")
        for d in (self.watch, self.staging):
            os.makedirs(d)
        self.app = Tallybox()

    def tearDown(self):
        self.app.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def test_scan_with_burst_and_interleaved_calls(self):
        s = load_tools.scale()
        n_scan, n_burst = max(40, int(FULL_SCAN * s)), max(10, int(FULL_BURST * s))
        invoices = invoice_pdfs.make_invoices(n_scan + n_burst, months=6,
                                               duplicate_every=DUPLICATE_EVERY, rng=self.rng)
        scan_set, burst_set = invoices[:n_scan], invoices[n_scan:]
        for inv in scan_set:
            inv.write(self.watch)
        for inv in burst_set:
            inv.write(self.staging)
        by_number = collections.defaultdict(list)
        for inv in invoices:
            by_number[inv.number].append(inv)
        expected_left = len(invoices) - len(by_number)

        app = self.app
        start_body = {"watchDir": self.watch, "outputDir": self.archive, "lang": "zh"}
        self.assertTrue(app.post("/api/start", start_body)["running"])
        burst_done = threading.Event()
        calls = collections.Counter()
        call_errors = []

        def burst():
            # Renames land whole files in one event each, as a browser's
            # finished download does; spread over a few seconds so that some
            # arrive while monitoring is stopped.
            rng = random.Random(self.seed + 2)
            for inv in burst_set:
                os.rename(os.path.join(self.staging, inv.name),
                          os.path.join(self.watch, inv.name))
                if rng.random() < 0.5:
                    time.sleep(rng.uniform(0, 0.02))
            burst_done.set()

        def interleave():
            rng = random.Random(self.seed + 1)
            ops = ["stop", "start", "clear", "lang"]
            while not burst_done.is_set() or calls.total() < 12:
                op = rng.choice(ops)
                try:
                    if op == "start":
                        app.post("/api/start", dict(start_body, lang=rng.choice(["zh", "en"])))
                    elif op == "lang":
                        app.post("/api/lang", {"lang": rng.choice(["zh", "en"])})
                    else:
                        app.post("/api/" + op)
                    calls[op] += 1
                except Exception as e:  # noqa: BLE001
                    call_errors.append("%s: %r" % (op, e))
                time.sleep(rng.uniform(0.02, 0.3))

        began = time.monotonic()
        with load_tools.Sampler(app) as sampler:
            app.post("/api/scan")
            workers = [threading.Thread(target=burst), threading.Thread(target=interleave)]
            for w in workers:
                w.start()
            for w in workers:
                w.join()
            # Files that came while monitoring was off are the final scan's.
            self.assertTrue(app.post("/api/start", start_body)["running"])
            app.post("/api/scan")
            doc = load_tools.settle(app, self.watch, expected_left, timeout=120 + 300 * s)
            elapsed = time.monotonic() - began
        alive = app.proc.poll() is None
        report = load_tools.process_report(app)
        print("stress: %d scanned + %d burst files, %d numbers, %.1f s, calls %s, "
              "%d status polls (slowest %.3f s), peak VmHWM %.1f MB, peak threads %d" % (
                  n_scan, n_burst, len(by_number), elapsed, dict(calls), sampler.polls,
                  sampler.slowest, sampler.peak_hwm_kb / 1024, sampler.peak_threads),
              flush=True)
        self.assertTrue(alive, "the program ended:\n" + report)
        self.assertEqual(call_errors, [])
        self.assertEqual(sampler.errors, [])

        # Every file is in the watch folder or the archive, exactly once.
        archived, ledgers, other = load_tools.walk_archive(self.archive)
        left = load_tools.list_pdfs(self.watch)
        on_disk = collections.Counter(load_tools.sha1_of(p) for p in archived + left)
        self.assertEqual(on_disk, collections.Counter(inv.sha for inv in invoices))
        self.assertEqual(other, [])

        # Every number is archived exactly once; what stays is a duplicate.
        numbers = collections.Counter(load_tools.archive_number(p) for p in archived)
        self.assertEqual(set(numbers), set(by_number))
        self.assertEqual([n for n, c in numbers.items() if c != 1], [])
        self.assertEqual(len(left), expected_left)
        self.assertEqual(doc["count"], len(archived))
        self.assertGreaterEqual(doc["dupCount"], expected_left)
        cents_by_sha = {inv.sha: inv.cents for inv in invoices}
        archived_cents = sum(cents_by_sha[load_tools.sha1_of(p)] for p in archived)
        self.assertAlmostEqual(doc["totalAmount"], archived_cents / 100, places=2)
        self.assertEqual(set(doc["SeenNos"]), set(by_number))

        # One ledger row per archived file, in the ledger of its month, the
        # header in the ledger's language.
        rows_per_month = collections.Counter()
        paths = collections.Counter()
        for ledger in ledgers:
            lang, header, rows = load_tools.read_ledger(ledger)
            self.assertEqual(header, load_tools.HEADERS[lang], ledger)
            month = os.path.basename(ledger)[:7]
            for row in rows:
                self.assertEqual(load_tools.archive_month(self.archive, row[6]), month)
                self.assertEqual(load_tools.archive_number(row[6]), row[2])
                paths[row[6]] += 1
            rows_per_month[month] += len(rows)
        archived_per_month = collections.Counter(
            load_tools.archive_month(self.archive, p) for p in archived)
        self.assertEqual(rows_per_month, archived_per_month)
        self.assertEqual(paths, collections.Counter(archived))

        self.assertLessEqual(sampler.peak_threads, MAX_THREADS)
        self.assertLessEqual(sampler.peak_hwm_kb, MAX_HWM_MB * 1024)


if __name__ == "__main__":
    unittest.main()
