"""The ledgers checked against the archive: an invoice filed just before a
kill, whose row never reached its ledger, is found when monitoring starts,
counted by /api/ledger-check, and added by the page's action (a POST to
/api/ledger-check/add), once. Temporary files a killed run left in the
archive are removed at that start, and no lock file ever appears there.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import invoice_pdfs
import load_tools
from harness import Tallybox, native_path


def ended_process_id():
    proc = subprocess.Popen(["true"])
    proc.wait()
    return proc.pid


class LedgerCheckTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tallybox-ledger-check-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.home = os.path.join(self.root, "home")
        self.watch = os.path.join(self.root, "watch")
        self.archive = os.path.join(self.root, "archive")
        os.makedirs(self.watch)
        self.start = {"watchDir": self.watch, "outputDir": self.archive, "lang": "zh"}

    def rows(self):
        _, ledgers, _ = load_tools.walk_archive(self.archive)
        return [r for path in ledgers for r in load_tools.read_ledger(path)[2]]

    def test_rows_missing_after_a_kill_are_added_by_the_action(self):
        invoices = invoice_pdfs.make_invoices(5, months=1)
        for inv in invoices:
            inv.write(self.watch)
        with Tallybox(home=self.home) as app:
            app.post("/api/start", self.start)
            app.post("/api/scan")
            load_tools.settle(app, self.watch, 0, timeout=60)
            self.assertEqual(load_tools.ledger_check_settled(app, 60)["missing"], 0)
            os.kill(app.proc.pid, signal.SIGKILL)
            app.proc.wait(timeout=10)
        archived = load_tools.walk_archive(self.archive)[0]
        self.assertEqual(len(self.rows()), 5)

        # What a kill between the move and the row leaves: an archived file
        # without a row, and temporary files of the killed process.
        late = invoice_pdfs.Invoice(9, invoice_pdfs.number_for(7, 9), 2024, 1, 5, 1234, 0)
        folder = os.path.dirname(archived[0])
        name = "2024-01-05_某某_科技_12.34_%s.pdf" % late.number
        late.write(folder)
        os.rename(os.path.join(folder, late.name), os.path.join(folder, name))
        dead = ended_process_id()
        temps = [os.path.join(folder, ".tallybox-%d-7.part" % dead),
                 os.path.join(self.archive, "2024-01_报销汇总台账.xlsx.tmp-%d-0" % dead)]
        for path in temps:
            with open(path, "wb") as f:
                f.write(b"partial")

        with Tallybox(home=self.home) as app:
            app.post("/api/start", self.start)
            found = load_tools.ledger_check_settled(app, 60)
            self.assertEqual(found, {"missing": 1, "checking": False})
            logs = "\n".join(app.status()["logs"])
            self.assertIn("已从归档目录清理 2 个残留临时文件", logs)
            self.assertIn("台账核对: 1 张已归档发票在台账中没有记录", logs)
            self.assertEqual([p for p in temps if os.path.exists(p)], [])
            # Only the page's POST adds: a GET, or a check, never writes.
            code, _, _ = app.request("GET", "/api/ledger-check/add")
            self.assertEqual(code, 405)
            self.assertEqual(load_tools.ledger_check_settled(app, 60)["missing"], 1)
            self.assertEqual(len(self.rows()), 5)
            # The same sender guard as every route.
            code, _, _ = app.request("POST", "/api/ledger-check/add",
                                     headers={"Host": "evil.example:80"})
            self.assertEqual(code, 403)

            app.post("/api/ledger-check/add")
            self.assertEqual(load_tools.ledger_check_settled(app, 60),
                             {"missing": 0, "checking": False})
            app.post("/api/ledger-check/add")
            load_tools.ledger_check_settled(app, 60)
            self.assertIn("已补登 1 行台账", "\n".join(app.status()["logs"]))

        rows = self.rows()
        self.assertEqual(len(rows), 6)
        added = [r for r in rows if r[2] == late.number]
        self.assertEqual(len(added), 1)
        self.assertEqual(added[0][1:6], ["2024-01-05", late.number, "某某_科技",
                                         os.path.basename(folder), 12.34])
        self.assertEqual(added[0][6], native_path(os.path.join(folder, name)))
        # The archive root holds month folders and ledgers only.
        for entry in os.listdir(self.archive):
            path = os.path.join(self.archive, entry)
            self.assertTrue(os.path.isdir(path) or load_tools.LEDGER_RE.match(entry), entry)


if __name__ == "__main__":
    unittest.main()
