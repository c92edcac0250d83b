"""The invoice's own QR code, end to end: a scan of the QR fixtures (see
tests/fixtures/qr/manifest.json) files each under the fields the manifest
says, and the log asks for a check exactly where the code overruled the
text or supplied the total.
"""

import json
import os
import shutil
import unittest

from harness import Tallybox, wait_for
from invoice_pdfs import make_invoices

FIXTURES = os.path.join(os.environ.get("TALLYBOX_SOURCE_DIR", os.path.join(
    os.path.dirname(__file__), "..", "..")), "tests", "fixtures", "qr")


def store_folders(t, watch, output, lang):
    """Starts and stops monitoring, so that the folders are stored for the
    scan (its defaults lie in $HOME, which Wine does not use)."""
    os.makedirs(watch, exist_ok=True)
    t.post("/api/start", {"watchDir": watch, "outputDir": output, "lang": lang})
    t.post("/api/stop")


def archived_names(root):
    names = []
    for _, _, files in os.walk(root):
        names += [f for f in files if f.endswith(".pdf")]
    return sorted(names)


class QRCodeScanTest(unittest.TestCase):
    def test_scan_files_each_fixture_by_its_code(self):
        with open(os.path.join(FIXTURES, "manifest.json"), encoding="utf-8") as f:
            fixtures = json.load(f)["fixtures"]
        with Tallybox() as t:
            watch = os.path.join(t.home, "Downloads")
            output = os.path.join(t.home, "Documents", "Tallybox-Archive")
            store_folders(t, watch, output, "en")
            for name in fixtures:
                shutil.copy(os.path.join(FIXTURES, name), watch)
            t.post("/api/scan")
            doc = wait_for(lambda: (lambda d: d if d["count"] >= len(fixtures) else None)(
                t.status()), timeout=60)
            self.assertIsNotNone(doc, "not every fixture was archived")
            self.assertEqual(os.listdir(watch), [])

            # DATE_SELLER_AMOUNT_NUMBER.pdf: the seller may hold anything.
            filed = sorted((n.split("_")[0], n.split("_")[-2], n[:-4].split("_")[-1])
                           for n in archived_names(output))
            want = sorted((f["filed"]["date"], "%.2f" % f["filed"]["total"],
                           f["filed"]["number"]) for f in fixtures.values())
            self.assertEqual(filed, want)

            logs = "\n".join(doc["logs"])
            for name, f in fixtures.items():
                check = f["check"]
                wants_look = bool(check.get("textNumber") or check.get("textDate") or
                                  check.get("amountFromCode"))
                self.assertEqual("Please check [%s]" % name in logs, wants_look, name)
                if check.get("textNumber"):
                    self.assertIn("No: text %s / code %s" % (check["textNumber"],
                                                             f["filed"]["number"]), logs)
                if check.get("textDate"):
                    self.assertIn("Date: text %s / code %s" % (check["textDate"],
                                                               f["filed"]["date"]), logs)

            # The page's table says the same per invoice: what the code did,
            # and that a field the code supplied is no default.
            _, _, body = t.request("GET", "/api/invoices")
            rows = {r["number"]: r for r in json.loads(body)["invoices"]}
            for name, f in fixtures.items():
                check, row = f["check"], rows[f["filed"]["number"]]
                disagrees = bool(check.get("textNumber") or check.get("textDate"))
                got = {k: row[k] for k in ("codeRead", "codeConfirmed", "codeDisagrees",
                                           "amountFromCode", "numberFellBack", "dateFellBack",
                                           "amountFellBack", "sellerFellBack", "check")}
                self.assertEqual(got, {
                    "codeRead": check["read"],
                    "codeConfirmed": check.get("confirmed", False),
                    "codeDisagrees": disagrees,
                    "amountFromCode": check.get("amountFromCode", False),
                    "numberFellBack": False, "dateFellBack": False, "amountFellBack": False,
                    "sellerFellBack": f["filed"]["seller"] is None,
                    "check": disagrees or check.get("amountFromCode", False) or
                             f["filed"]["seller"] is None,
                }, name)

    def test_codes_that_agree_change_nothing(self):
        invoices = make_invoices(4, run=77, qr=True)
        with Tallybox() as t:
            watch = os.path.join(t.home, "Downloads")
            output = os.path.join(t.home, "Documents", "Tallybox-Archive")
            store_folders(t, watch, output, "zh")
            for inv in invoices:
                inv.write(watch)
            t.post("/api/scan")
            doc = wait_for(lambda: (lambda d: d if d["count"] >= len(invoices) else None)(
                t.status()), timeout=60)
            self.assertIsNotNone(doc)
            self.assertEqual(sorted(n[:-4].split("_")[-1] for n in archived_names(output)),
                             sorted(inv.number for inv in invoices))
            self.assertEqual(sorted(n.split("_")[-2] for n in archived_names(output)),
                             sorted("%d.%02d" % (i.cents // 100, i.cents % 100)
                                    for i in invoices))
            self.assertNotIn("请核对", "\n".join(doc["logs"]))
            _, _, body = t.request("GET", "/api/invoices")
            listed = json.loads(body)
            self.assertEqual(listed["checks"], 0)
            self.assertEqual([(r["codeConfirmed"], r["check"]) for r in listed["invoices"]],
                             [(True, False)] * len(invoices))


if __name__ == "__main__":
    unittest.main()
