"""OFD and XML e-invoices end to end: a scan files every OFD/XML fixture of
tests/fixtures/ofd under the name its manifest gives and leaves damaged or
non-invoice files alone; monitoring files one invoice delivered as PDF, OFD
and XML as one invoice with three files and one ledger row.
"""

import json
import os
import re
import shutil
import unittest
import zipfile

from harness import Tallybox, wait_for

FIXTURES = os.path.join(os.environ.get("TALLYBOX_SOURCE_DIR", os.path.join(
    os.path.dirname(__file__), "..", "..")), "tests", "fixtures", "ofd")
LEFT_ALONE = ["not_invoice.xml", "ofd_broken.ofd", "ofd_zip_bomb.ofd"]


def manifest():
    with open(os.path.join(FIXTURES, "manifest.json"), encoding="utf-8") as f:
        return json.load(f)


def archive_name(entry, ext):
    inv = entry["invoice"]
    return "%s_%s_%.2f_%s%s" % (inv["date"], inv["seller"], inv["total"], inv["number"], ext)


def archived(root):
    found = {}
    for folder, _, files in os.walk(root):
        for f in files:
            if f.endswith((".pdf", ".ofd", ".xml")):
                found[f] = os.path.relpath(folder, root)
    return found


def ledger_rows(path):
    with zipfile.ZipFile(path) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode("utf-8")
    return len(re.findall(r"<row[ >]", sheet)) - 1  # the header row


class OFDScanTest(unittest.TestCase):
    def test_scan_files_each_fixture_and_leaves_the_rest(self):
        fixtures = {n: e for n, e in manifest().items() if not n.startswith("triple_")}
        with Tallybox() as t:
            watch = os.path.join(t.home, "Downloads")
            output = os.path.join(t.home, "Documents", "Tallybox-Archive")
            os.makedirs(watch, exist_ok=True)
            for name in list(fixtures) + LEFT_ALONE:
                # Upper-case extensions count as well.
                target = name if name != "ofd_text_only.ofd" else "ofd_text_only.OFD"
                shutil.copy(os.path.join(FIXTURES, name), os.path.join(watch, target))
            # Folders of the test's own (under Wine the default ones lie in
            # Wine's profile folder); the scan files what is already there.
            t.post("/api/start", {"watchDir": watch, "outputDir": output})
            t.post("/api/scan")
            doc = wait_for(lambda: (lambda d: d if d["count"] >= len(fixtures) else None)(
                t.status()), timeout=60)
            self.assertIsNotNone(doc, "not every fixture was archived")
            want = sorted(archive_name(e, os.path.splitext(n)[1]) for n, e in fixtures.items())
            self.assertEqual(sorted(archived(output)), want)
            self.assertEqual(sorted(os.listdir(watch)), LEFT_ALONE)
            total = sum(e["invoice"]["total"] for e in fixtures.values())
            self.assertAlmostEqual(t.status()["totalAmount"], total, places=2)
            self.assertEqual(t.status()["dupCount"], 0)


class OFDMonitorTest(unittest.TestCase):
    def test_triple_is_one_invoice_with_three_files(self):
        entry = manifest()["triple_invoice.pdf"]
        with Tallybox() as t:
            watch = os.path.join(t.root, "watch")
            output = os.path.join(t.root, "archive")
            os.makedirs(watch)
            t.post("/api/lang", {"lang": "en"})
            doc = t.post("/api/start", {"watchDir": watch, "outputDir": output})
            self.assertTrue(doc["running"])
            for ext in (".ofd", ".pdf", ".xml"):
                shutil.copy(os.path.join(FIXTURES, "triple_invoice" + ext),
                            os.path.join(watch, "download" + ext))
            names = [archive_name(entry, ext) for ext in (".ofd", ".pdf", ".xml")]
            done = wait_for(lambda: set(names) <= set(archived(output)), timeout=30)
            self.assertTrue(done, archived(output))
            self.assertEqual(len(set(archived(output)[n] for n in names)), 1)
            self.assertEqual(os.listdir(watch), [])
            doc = wait_for(lambda: (lambda d: d if d["count"] == 1 else None)(t.status()))
            self.assertIsNotNone(doc)
            self.assertEqual(doc["dupCount"], 0)
            self.assertAlmostEqual(doc["totalAmount"], entry["invoice"]["total"], places=2)
            logs = "\n".join(doc["logs"])
            self.assertEqual(logs.count("Filed beside its twin"), 2, logs)
            month = entry["invoice"]["date"][:7]
            ledgers = [f for f in os.listdir(output) if f.endswith(".xlsx")]
            self.assertEqual(len(ledgers), 1, ledgers)
            self.assertTrue(ledgers[0].startswith(month))
            self.assertEqual(ledger_rows(os.path.join(output, ledgers[0])), 1)

            # The same format again is a duplicate, as for PDFs.
            shutil.copy(os.path.join(FIXTURES, "triple_invoice.ofd"),
                        os.path.join(watch, "again.ofd"))
            doc = wait_for(lambda: (lambda d: d if d["dupCount"] >= 1 else None)(t.status()))
            self.assertIsNotNone(doc)
            self.assertEqual(doc["count"], 1)
            self.assertEqual(os.listdir(watch), ["again.ofd"])


if __name__ == "__main__":
    unittest.main()
