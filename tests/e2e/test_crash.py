"""Crash safety: the program is killed with SIGKILL at random moments while
it files a scan and a burst of arriving invoices, and restarted each time.
Afterwards every PDF exists exactly once, in the watch folder or the archive
(none lost, none left half-copied), every ledger opens with openpyxl, the
archive holds no temporary or lock file, and once the page's action to add
missing ledger rows has run, every archived invoice has exactly one row.

TALLYBOX_CRASH_SEED replays the kill times; TALLYBOX_STRESS_SCALE shrinks the
run (sanitizer builds).
"""

import collections
import os
import random
import shutil
import signal
import tempfile
import time
import unittest

import invoice_pdfs
import load_tools
from harness import Tallybox, skip_on_wine, wait_for

FULL_SCAN = 600
FULL_BURST = 150
KILLS = 6
DUPLICATE_EVERY = 30


def other_volume_folder():
    """A folder on another file system than the temporary folder, so the
    archive move copies and deletes; None when there is none."""
    shm = "/dev/shm"
    tmp = tempfile.gettempdir()
    if os.path.isdir(shm) and os.access(shm, os.W_OK) and \
            os.stat(shm).st_dev != os.stat(tmp).st_dev:
        return tempfile.mkdtemp(prefix="tallybox-crash-", dir=shm)
    return None


@skip_on_wine("a kill mid-move under Wine left the run waiting; not yet shown to hold")
class CrashTest(unittest.TestCase):
    def setUp(self):
        self.seed = load_tools.seed_from_env("TALLYBOX_CRASH_SEED")
        print("\ncrash seed: TALLYBOX_CRASH_SEED=%d" % self.seed, flush=True)
        self.rng = random.Random(self.seed)
        self.root = tempfile.mkdtemp(prefix="tallybox-crash-")
        self.home = os.path.join(self.root, "home")
        self.watch = os.path.join(self.root, "watch")
        self.staging = os.path.join(self.root, "staging")
        for d in (self.home, self.watch, self.staging):
            os.makedirs(d)
        self.extra = []
        self.missing_after_kills = 0

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        for d in self.extra:
            shutil.rmtree(d, ignore_errors=True)

    def run_with_kills(self, archive, cross_volume=False):
        s = load_tools.scale()
        n_scan, n_burst = max(60, int(FULL_SCAN * s)), max(20, int(FULL_BURST * s))
        invoices = invoice_pdfs.make_invoices(n_scan + n_burst, months=4,
                                               duplicate_every=DUPLICATE_EVERY, rng=self.rng)
        scan_set, burst_set = invoices[:n_scan], list(invoices[n_scan:])
        for inv in scan_set:
            inv.write(self.watch)
        for inv in burst_set:
            inv.write(self.staging)
        by_number = collections.defaultdict(list)
        for inv in invoices:
            by_number[inv.number].append(inv)
        start_body = {"watchDir": self.watch, "outputDir": archive, "lang": "zh"}

        kills = []
        for k in range(KILLS + 1):
            last_round = k == KILLS
            app = Tallybox(home=self.home)
            try:
                self.assertTrue(app.post("/api/start", start_body)["running"])
                if self.rng.random() < 0.5:
                    app.post("/api/lang", {"lang": "en"})
                app.post("/api/scan")
                # Some of the burst arrives in each round, the rest before
                # the last one.
                take = len(burst_set) if last_round else self.rng.randrange(len(burst_set) + 1)
                for inv in burst_set[:take]:
                    os.rename(os.path.join(self.staging, inv.name),
                              os.path.join(self.watch, inv.name))
                del burst_set[:take]
                if last_round:
                    app.post("/api/scan")
                    expected_left = len(invoices) - len(by_number)
                    # Across volumes each kill may leave one source beside
                    # its published copy (see check).
                    doc = load_tools.settle(app, self.watch, expected_left,
                                            timeout=120 + 300 * s,
                                            up_to=expected_left + (KILLS if cross_volume else 0))
                    self.assertIsNone(app.proc.poll(), load_tools.process_report(app))
                    # Invoices filed just before a kill have no row yet: the
                    # check after the scan counts them, and the action adds
                    # them.
                    found = load_tools.ledger_check_settled(app, timeout=120)
                    if found["missing"]:
                        app.post("/api/ledger-check/add")
                    after = load_tools.ledger_check_settled(app, timeout=120)
                    self.assertEqual(after, {"missing": 0, "checking": False})
                    self.missing_after_kills = found["missing"]
                    break
                # The kill lands at a random moment of the run.
                delay = self.rng.uniform(0.0, 1.5 * max(s, 0.2))
                time.sleep(delay)
                before = app.status()["count"]
                os.kill(app.proc.pid, signal.SIGKILL)
                app.proc.wait(timeout=10)
                kills.append((round(delay, 3), before))
            finally:
                app.close()
        print("crash: %d files, %d numbers, kills (delay s, archived before) %s, "
              "final count %d dupCount %d" % (len(invoices), len(by_number), kills,
                                               doc["count"], doc["dupCount"]), flush=True)
        return invoices, by_number

    def check(self, archive, invoices, by_number):
        archived, ledgers, other = load_tools.walk_archive(archive)
        left = load_tools.list_pdfs(self.watch)
        known = {inv.sha: inv for inv in invoices}
        found = collections.Counter(load_tools.sha1_of(p) for p in archived + left)
        partial = [p for p in archived + left if load_tools.sha1_of(p) not in known]
        self.assertEqual(partial, [], "files that are no generated invoice (half copies?)")
        # A kill between publishing a cross-volume copy and deleting its
        # source leaves the source in the watch folder beside its archived
        # copy (then blocked as a duplicate): nothing is lost. Any other
        # second copy is a fault.
        in_watch = collections.Counter(load_tools.sha1_of(p) for p in left)
        self.assertEqual([inv.name for inv in invoices
                          if found[inv.sha] != 1 and not (found[inv.sha] == 2 and
                                                          in_watch[inv.sha] == 1)], [],
                         "invoices lost or present twice")
        # A kill during a ledger save or a copy leaves its temporary file
        # behind; the next start removes it. No lock file is ever made.
        self.assertEqual(sorted(other), [], "stray files in the archive")
        numbers = collections.Counter(load_tools.archive_number(p) for p in archived)
        self.assertEqual([n for n, c in numbers.items() if c != 1], [])
        self.assertEqual(set(numbers), set(by_number))

        paths = collections.Counter()
        for ledger in ledgers:
            lang, header, rows = load_tools.read_ledger(ledger)  # must load
            self.assertEqual(header, load_tools.HEADERS[lang], ledger)
            for row in rows:
                paths[row[6]] += 1
        self.assertEqual([p for p, c in paths.items() if c != 1], [], "rows written twice")
        self.assertEqual([p for p in paths if p not in set(archived)], [],
                         "rows for files not in the archive")
        # A kill between the move and the append costs that row until the
        # check finds it and the action adds it.
        print("crash: %d archived, %d ledger rows, %d added by the check's action" % (
            len(archived), sum(paths.values()), self.missing_after_kills), flush=True)
        self.assertEqual(sorted(set(archived) - set(paths)), [], "archived without a row")

    def scan_and_kill_when(self, start_body, ready, timeout=60):
        """Starts the program, asks for a scan and kills it the moment
        `ready()` holds; False when it never did."""
        app = Tallybox(home=self.home)
        try:
            app.post("/api/start", start_body)
            app.post("/api/scan")
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if ready():
                    os.kill(app.proc.pid, signal.SIGKILL)
                    app.proc.wait(timeout=10)
                    return True
                time.sleep(0.001)
            return False
        finally:
            app.close()

    def test_kills_with_archive_on_the_same_volume(self):
        archive = os.path.join(self.root, "archive")
        invoices, by_number = self.run_with_kills(archive)
        self.check(archive, invoices, by_number)

    def test_kills_with_archive_on_another_volume(self):
        other = other_volume_folder()
        if other is None:
            self.skipTest("no second file system for the archive")
        self.extra.append(other)
        archive = os.path.join(other, "archive")
        invoices, by_number = self.run_with_kills(archive, cross_volume=True)
        self.check(archive, invoices, by_number)

    def test_kill_during_a_copy_to_another_volume(self):
        """A kill while the move copies across volumes leaves the source in
        the watch folder; after a restart the scan files it whole."""
        other = other_volume_folder()
        if other is None:
            self.skipTest("no second file system for the archive")
        self.extra.append(other)
        archive = os.path.join(other, "archive")
        inv = invoice_pdfs.Invoice(0, invoice_pdfs.number_for(7, 1), 2024, 3, 9, 4200, 0,
                                   padding=384 << 20)
        source = inv.write(self.watch)
        start_body = {"watchDir": self.watch, "outputDir": archive, "lang": "zh"}

        def copy_begun():
            # Any file in a month folder: the copy, under whatever name.
            return any(names and dirpath != archive for dirpath, _, names in os.walk(archive))

        self.assertTrue(self.scan_and_kill_when(start_body, copy_begun), "the copy never began")
        if not os.path.exists(source):
            self.skipTest("the copy finished before the kill")
        app = Tallybox(home=self.home)
        try:
            app.post("/api/start", start_body)
            app.post("/api/scan")
            load_tools.settle(app, self.watch, 0, timeout=20)
        finally:
            app.close()
        archived = load_tools.walk_archive(archive)[0]
        self.assertEqual(load_tools.list_pdfs(self.watch), [],
                         "the invoice stays in the watch folder")
        self.assertEqual([load_tools.sha1_of(p) == inv.sha for p in archived], [True],
                         "the archive holds %s" % archived)

    def test_kill_while_a_file_of_many_invoices_is_split(self):
        """A kill while the parts of one file are written leaves the file
        in the watch folder and no part cut short under an archive name;
        after a restart every invoice is archived once, the ones filed
        before the kill blocked as duplicates, and the file stays."""
        archive = os.path.join(self.root, "archive")
        numbers = [invoice_pdfs.number_for(9, k) for k in range(120)]
        pages = [invoice_pdfs.invoice_lines(n, 2024, 6, 1 + k % 28, 1000 + k, k)
                 for k, n in enumerate(numbers)]
        merged = invoice_pdfs.Invoice(0, numbers[0], 2024, 6, 1, 1000, 0, lines=pages[0],
                                      more_pages=pages[1:])
        source = merged.write(self.watch)
        start_body = {"watchDir": self.watch, "outputDir": archive, "lang": "zh"}
        # The kill lands once the first part has its archive name, while the
        # next ones are being written.
        self.assertTrue(self.scan_and_kill_when(
            start_body, lambda: bool(load_tools.walk_archive(archive)[0])),
            "no part was ever filed")
        if not os.path.exists(source):
            self.skipTest("the split finished before the kill")
        self.assertEqual(load_tools.sha1_of(source), merged.sha)
        archived = load_tools.walk_archive(archive)[0]
        self.assertLess(len(archived), len(numbers))
        self.assertGreater(len(archived), 0)
        archived_before_kill = archived
        for path in archived:
            with open(path, "rb") as f:
                data = f.read()
            self.assertTrue(data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF"), path)

        app = Tallybox(home=self.home)
        try:
            app.post("/api/start", start_body)
            app.post("/api/scan")
            doc = load_tools.settle(app, self.watch, 1, timeout=60)
            # The check after the scan removes what the kill left half written.
            load_tools.ledger_check_settled(app, timeout=60)
        finally:
            app.close()
        archived, _, other = load_tools.walk_archive(archive)
        self.assertEqual(sorted(load_tools.archive_number(p) for p in archived), numbers)
        self.assertEqual(other, [], "stray files in the archive")
        self.assertEqual(load_tools.list_pdfs(self.watch), [source])
        # The parts filed before the kill are blocked as duplicates now.
        self.assertGreaterEqual(doc["dupCount"], len(archived_before_kill))
        self.assertEqual(doc["count"], len(numbers) - len(archived_before_kill))

if __name__ == "__main__":
    unittest.main()


@skip_on_wine("SIGTERM is not a console event under Wine; Ctrl+C needs a real console")
class StopRequestTest(unittest.TestCase):
    """SIGTERM, as a logout or Ctrl+C sends it, while a scan is filing: the
    ledger rows that were still gathering for their batch's save are written
    before the process ends, and it ends by that signal."""

    # Runs caught between their move and their ledger row when the request
    # arrives: at most one per pipeline worker.
    IN_FLIGHT = 16

    def test_stop_request_saves_queued_rows(self):
        root = tempfile.mkdtemp(prefix="tallybox-stop-")
        self.addCleanup(shutil.rmtree, root, True)
        watch, archive = os.path.join(root, "watch"), os.path.join(root, "archive")
        os.makedirs(watch)
        n = max(60, int(300 * load_tools.scale()))
        for inv in invoice_pdfs.make_invoices(n, months=2):
            inv.write(watch)
        with Tallybox(home=os.path.join(root, "home")) as app:
            app.post("/api/start", {"watchDir": watch, "outputDir": archive, "lang": "zh"})
            app.post("/api/stop")
            app.post("/api/scan")
            # The last files leave the watch folder just before their rows
            # join a batch that waits for more.
            self.assertTrue(wait_for(lambda: not os.listdir(watch), timeout=120, interval=0.001))
            os.kill(app.proc.pid, signal.SIGTERM)
            self.assertEqual(app.proc.wait(timeout=30), -signal.SIGTERM)
            self.assertEqual(app.proc.stderr.read(), b"")
        archived, ledgers, _ = load_tools.walk_archive(archive)
        self.assertEqual(len(archived), n)
        rows = [r for path in ledgers for r in load_tools.read_ledger(path)[2]]
        self.assertLessEqual(len(rows), n)
        self.assertLessEqual(n - len(rows), self.IN_FLIGHT,
                             "%d archived, %d ledger rows" % (n, len(rows)))
        self.assertTrue(set(r[6] for r in rows) <= set(archived))
