"""Backlog scan and real-time monitoring, end to end on real folders.

Each test starts its own program with a temporary HOME, so the stored watch
folder is HOME/Downloads and the archive root HOME/Documents/Tallybox-Archive
until a start request changes them. Invoices come from invoice_pdfs.
"""

import os
import shutil
import threading
import time
import unittest

from harness import Tallybox, skip_on_wine, wait_for
from invoice_pdfs import make_invoices

SCAN_EN = "⚡ Scanning existing PDFs in watch folder..."
STARTED_EN = "🚀 Real-time monitoring started on: "
STOPPED_EN = "⏹ Real-time monitoring stopped."
ATTEMPT_DELAY = 0.8


def archived_paths(root):
    """Paths of the PDFs anywhere under `root`, sorted."""
    paths = []
    for folder, _, files in os.walk(root):
        paths += [os.path.join(folder, f) for f in files if f.endswith(".pdf")]
    return sorted(paths)


def archived(root):
    """Names of the PDFs anywhere under `root`, sorted."""
    return sorted(os.path.basename(p) for p in archived_paths(root))


def thread_count(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return -1


class IntakeCase(unittest.TestCase):
    def setUp(self):
        self.t = Tallybox()
        self.addCleanup(self.t.close)
        self.watch = os.path.join(self.t.home, "Downloads")
        self.output = os.path.join(self.t.home, "Documents", "Tallybox-Archive")
        self.t.post("/api/lang", {"lang": "en"})

    def logs(self):
        return self.t.status()["logs"]

    def wait_count(self, n, timeout=60):
        doc = wait_for(lambda: (lambda d: d if d["count"] >= n else None)(self.t.status()),
                       timeout=timeout)
        self.assertIsNotNone(doc, "fewer than %d invoices archived" % n)
        return doc

    def start(self, watch=None, output=None):
        doc = self.t.post("/api/start", {"watchDir": watch or self.watch,
                                         "outputDir": output or self.output, "lang": "en"})
        self.assertTrue(doc["running"], doc["logs"])
        return doc

    def numbers_archived(self):
        return sorted(n[:-4].split("_")[-1] for n in archived(self.output))


@skip_on_wine("the scan takes the default folders, in Wine's profile folder rather than $HOME")
class ScanTest(IntakeCase):
    def test_scan_files_only_pdfs_directly_in_the_folder(self):
        os.makedirs(os.path.join(self.watch, "c.pdf"))
        os.makedirs(os.path.join(self.watch, "sub"))
        a, b, bak, inner = make_invoices(4)
        os.rename(a.write(self.watch), os.path.join(self.watch, "A.PDF"))
        b.write(self.watch)
        os.rename(bak.write(self.watch), os.path.join(self.watch, "d.pdf.bak"))
        inner.write(os.path.join(self.watch, "sub"))

        doc = self.t.post("/api/scan")
        self.assertIn(SCAN_EN, doc["logs"][-1])
        self.assertFalse(doc["running"])
        doc = self.wait_count(2)
        self.assertEqual(self.numbers_archived(), sorted([a.number, b.number]))
        self.assertEqual(sorted(os.listdir(self.watch)), ["c.pdf", "d.pdf.bak", "sub"])
        self.assertEqual(os.listdir(os.path.join(self.watch, "sub")), [inner.name])
        self.assertEqual(doc["dupCount"], 0)

    def test_scan_of_a_missing_watch_folder(self):
        doc = self.t.post("/api/scan")
        self.assertIn(SCAN_EN, doc["logs"][-2])
        self.assertIn("Failed to read directory: " + self.watch + ": No such file or directory",
                      doc["logs"][-1])
        self.assertIn('class="log-err"', doc["logs"][-1])
        self.assertTrue(os.path.isdir(self.output))

    def test_scan_with_no_watch_folder_stored(self):
        # A start with an empty watch folder stores it (and watches the
        # working folder); stopped again, a scan has nothing to scan.
        self.t.post("/api/start", {"watchDir": "  ", "outputDir": self.output})
        self.t.post("/api/stop")
        before = self.logs()
        doc = self.t.post("/api/scan")
        self.assertEqual(doc["watchDir"], "")
        self.assertEqual(doc["logs"], before)

    def test_two_scans_at_once_archive_each_invoice_once(self):
        os.makedirs(self.watch)
        invoices = make_invoices(30, run=7)
        for inv in invoices:
            inv.write(self.watch)
        threads = [threading.Thread(target=self.t.post, args=("/api/scan",)) for _ in range(2)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        doc = self.wait_count(30)
        self.assertTrue(wait_for(lambda: not self.t.status()["Processing"]))
        doc = self.t.status()
        self.assertEqual(doc["count"], 30)
        self.assertEqual(doc["dupCount"], 0)
        self.assertEqual(self.numbers_archived(), sorted(i.number for i in invoices))
        self.assertEqual(os.listdir(self.watch), [])


class StartStopTest(IntakeCase):
    @skip_on_wine("Windows words the error its own way, with its own separator")
    def test_start_with_a_missing_watch_folder(self):
        missing = os.path.join(self.t.root, "nope")
        out = os.path.join(self.t.root, "new", "archive")
        doc = self.t.post("/api/start", {"watchDir": missing, "outputDir": " " + out + " "})
        self.assertFalse(doc["running"])
        self.assertEqual(doc["watchDir"], missing)
        self.assertEqual(doc["outputDir"], out)
        self.assertIn("Invalid watch directory: " + missing + ": No such file or directory",
                      doc["logs"][-1])
        self.assertTrue(os.path.isdir(out))

    def test_start_while_running_only_changes_the_language(self):
        os.makedirs(self.watch)
        doc = self.start()
        self.assertIn(STARTED_EN + self.watch, doc["logs"][-1])
        other = os.path.join(self.t.root, "other")
        doc = self.t.post("/api/start", {"watchDir": other, "outputDir": other, "lang": "zh"})
        self.assertTrue(doc["running"])
        self.assertEqual((doc["watchDir"], doc["outputDir"]), (self.watch, self.output))
        self.assertEqual(doc["lang"], "zh")
        self.assertIn("实时监控已启动", doc["logs"][-1])
        self.assertEqual(len(doc["logs"]), 2)
        self.assertFalse(os.path.exists(other))

    def test_stop_while_idle_logs_nothing(self):
        before = self.logs()
        doc = self.t.post("/api/stop")
        self.assertFalse(doc["running"])
        self.assertEqual(doc["logs"], before)

    def test_stop_after_start_logs_once(self):
        os.makedirs(self.watch)
        self.start()
        doc = self.t.post("/api/stop")
        self.assertFalse(doc["running"])
        self.assertIn(STOPPED_EN, doc["logs"][-1])
        self.assertIn('class="log-warn"', doc["logs"][-1])


class MonitorTest(IntakeCase):
    def setUp(self):
        super().setUp()
        os.makedirs(self.watch)
        self.start()

    def test_pdf_copied_in_is_archived(self):
        inv = make_invoices(1)[0]
        src = inv.write(self.t.root)
        shutil.copy(src, self.watch)
        self.wait_count(1)
        self.assertEqual(self.numbers_archived(), [inv.number])
        self.assertEqual(os.listdir(self.watch), [])

    def test_browser_download_renamed_to_pdf_is_archived(self):
        inv = make_invoices(1, run=3)[0]
        partial = os.path.join(self.watch, inv.name + ".crdownload")
        with open(partial, "wb") as f:
            f.write(inv.data[: len(inv.data) // 2])
            f.flush()
            f.write(inv.data[len(inv.data) // 2:])
        os.rename(partial, os.path.join(self.watch, inv.name))
        doc = self.wait_count(1)
        self.assertEqual(self.numbers_archived(), [inv.number])
        self.assertEqual(doc["dupCount"], 0)

    def test_pdf_written_slowly_is_archived_whole(self):
        inv = make_invoices(1, run=4)[0]
        path = os.path.join(self.watch, inv.name)
        cut = [0, len(inv.data) // 3, 2 * len(inv.data) // 3, len(inv.data)]
        with open(path, "wb") as f:
            for i in range(3):
                f.write(inv.data[cut[i]:cut[i + 1]])
                f.flush()
                if i < 2:
                    # The writer pauses longer than the attempt delay, so
                    # attempts meet the incomplete file.
                    time.sleep(ATTEMPT_DELAY * 1.5)
                    self.assertEqual(self.t.status()["count"], 0)
        self.wait_count(1)
        [path] = archived_paths(self.output)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), inv.data)

    def test_pdf_in_a_subfolder_is_ignored(self):
        sub = os.path.join(self.watch, "sub")
        os.makedirs(sub)
        inner, marker = make_invoices(2, run=5)
        inner.write(sub)
        marker.write(self.watch)
        # Events come in order, so once the later file is filed the earlier
        # one would have been too.
        self.wait_count(1)
        self.assertEqual(self.numbers_archived(), [marker.number])
        self.assertEqual(os.listdir(sub), [inner.name])

    def test_stop_during_the_delay_files_nothing(self):
        inv = make_invoices(1, run=6)[0]
        written = time.monotonic()
        path = inv.write(self.watch)
        self.t.post("/api/stop")
        self.assertLess(time.monotonic() - written, ATTEMPT_DELAY, "stop came too late to test")
        # Bounded watch over the window in which the attempt wakes.
        self.assertIsNone(wait_for(lambda: self.t.status()["count"] or None,
                                   timeout=ATTEMPT_DELAY * 2.5))
        self.assertTrue(os.path.exists(path))

    def test_burst_of_200_pdfs_each_archived_once_with_bounded_threads(self):
        invoices = make_invoices(200, run=9)
        pid = self.t.proc.pid
        baseline = thread_count(pid)
        peak = [baseline]
        done = threading.Event()

        def sample():
            while not done.is_set():
                peak[0] = max(peak[0], thread_count(pid))
                time.sleep(0.005)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            for inv in invoices:
                inv.write(self.watch)
            doc = self.wait_count(200, timeout=180)
        finally:
            done.set()
            sampler.join()
        self.assertEqual(doc["count"], 200)
        self.assertEqual(doc["dupCount"], 0)
        self.assertTrue(wait_for(lambda: not self.t.status()["Processing"]))
        self.assertEqual(self.numbers_archived(), sorted(i.number for i in invoices))
        self.assertEqual(os.listdir(self.watch), [])
        # The pipeline executor (at most 16 workers and a timer) may start on
        # first use; nothing may grow with the number of events.
        self.assertLessEqual(peak[0], baseline + 17 + 4, "baseline %d" % baseline)
        if os.environ.get("TALLYBOX_REPORT"):
            print("threads: baseline %d, peak %d" % (baseline, peak[0]))


if __name__ == "__main__":
    unittest.main()
