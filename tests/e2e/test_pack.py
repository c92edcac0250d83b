"""The month's print pack end to end: five invoices filed by a scan (one of
two pages, one OFD, one whose seller could not be read) make a pack of one
cover and three sheets, in Chinese and in English; poppler reads every PDF
invoice's number from the sheets and the cover's totals by category equal
the ledger's sums; pdftoppm renders every page. A pack copied into the
watched folder stays there, with one log line. Requests the pack cannot be
made from are refused with a message.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse

import invoice_pdfs
import load_tools
from harness import Tallybox, native_path, wait_for

MONTH = "2024-04"
FIXTURES = os.path.join(os.environ.get("TALLYBOX_SOURCE_DIR", os.path.join(
    os.path.dirname(__file__), "..", "..")), "tests", "fixtures")
# The OFD invoice of the month: ofd/manifest.json's entry for it.
OFD_NAME = "ofd_custom_tags.ofd"
OFD_NUMBER = "24332000000011112222"
OFD_CENTS = 106000
PACK_NAMES = {"zh": MONTH + "_报销打印包.pdf", "en": MONTH + "_Reimbursement_Pack.pdf"}
TEXTS = {
    "zh": {"title": MONTH + " 报销打印包", "ofd": "请用 OFD 阅读器打印", "check": "待核对",
           "left": "报销打印包不是发票，留在原处"},
    "en": {"title": "Reimbursement Pack " + MONTH, "ofd": "Print from an OFD reader",
           "check": "Check", "left": "A reimbursement pack is no invoice"},
}


def month_invoices():
    """Four PDF invoices of April 2024: one with a list of goods on a second
    page, one without a seller (filed with the default, to be checked)."""
    number = lambda k: invoice_pdfs.number_for(26, k)  # noqa: E731
    two_pages = invoice_pdfs.Invoice(
        1, number(1), 2024, 4, 8, 31800, 0,
        more_pages=[["销货清单", "发票号码：" + number(1), "LIST-PAGE-TWO"]])
    no_seller = invoice_pdfs.Invoice(
        4, number(4), 2024, 4, 20, 5300, 3,
        lines=[line for line in invoice_pdfs.invoice_lines(number(4), 2024, 4, 20, 5300, 3)
               if not line.startswith("销售方")])
    return [two_pages, invoice_pdfs.Invoice(2, number(2), 2024, 4, 3, 10600, 1),
            invoice_pdfs.Invoice(3, number(3), 2024, 4, 12, 21250, 2), no_seller]


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def page_count(pdf):
    out = run("pdfinfo", pdf).stdout
    return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))


def text_of(pdf, first, last=None):
    command = ["pdftotext", "-layout", "-enc", "UTF-8", "-f", str(first)]
    if last:
        command += ["-l", str(last)]
    result = run(*command, pdf, "-")
    assert result.returncode == 0, result.stderr
    return result.stdout


def ledger_sums(archive):
    """(count, cents) by category over the month's ledgers' rows."""
    sums = {}
    for path in load_tools.walk_archive(archive)[1]:
        for row in load_tools.read_ledger(path)[2]:
            if not str(row[1]).startswith(MONTH):
                continue
            count, cents = sums.get(row[4], (0, 0))
            sums[row[4]] = (count + 1, cents + round(float(row[5]) * 100))
    return sums


class PackTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tallybox-pack-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.home = os.path.join(self.root, "home")
        self.watch = os.path.join(self.root, "watch")
        self.archive = os.path.join(self.root, "archive")
        os.makedirs(self.watch)
        self.invoices = month_invoices()
        for inv in self.invoices:
            inv.write(self.watch)
        shutil.copy(os.path.join(FIXTURES, "ofd", OFD_NAME), self.watch)
        self.start = {"watchDir": self.watch, "outputDir": self.archive, "lang": "zh"}

    def file_month(self, app):
        app.post("/api/start", self.start)
        app.post("/api/scan")
        doc = load_tools.settle(app, self.watch, 0, timeout=60)
        self.assertEqual(doc["count"], 5, doc["logs"])

    def make_pack(self, app, month=MONTH):
        code, headers, body = app.request("POST", "/api/pack", {"month": month}, timeout=120)
        return code, headers, json.loads(body)

    def check_pack(self, app, lang, answer):
        name = PACK_NAMES[lang]
        path = os.path.join(self.archive, name)
        self.assertTrue(answer["path"].endswith(native_path(path)), answer)
        self.assertEqual(answer["name"], name)
        self.assertEqual(answer["invoices"], 5)
        total = sum(inv.cents for inv in self.invoices) + OFD_CENTS
        self.assertAlmostEqual(answer["total"], total / 100, places=2)
        self.assertEqual(answer["notPlaced"], [])

        # A cover and the halves of five PDF pages: three sheets.
        self.assertEqual(page_count(path), 4)
        sheets = re.sub(r"\s", "", text_of(path, 2))
        for inv in self.invoices:
            self.assertIn(inv.number, sheets)
        self.assertIn("LIST-PAGE-TWO", sheets)
        self.assertNotIn(OFD_NUMBER, sheets)

        texts = TEXTS[lang]
        cover = text_of(path, 1, 1)
        self.assertIn(texts["title"], cover)
        rows = {}
        for line in cover.splitlines():
            for number in [inv.number for inv in self.invoices] + [OFD_NUMBER]:
                if number in line:
                    rows[number] = line
        self.assertEqual(len(rows), 5, cover)
        self.assertIn(texts["ofd"], rows[OFD_NUMBER])
        self.assertIn(texts["check"], rows[self.invoices[3].number])
        for inv in self.invoices[:3]:
            self.assertNotIn(texts["check"], rows[inv.number])
        # The totals by category are the ledger's sums.
        sums = ledger_sums(self.archive)
        self.assertEqual(sum(c for c, _ in sums.values()), 5)
        for category, (count, cents) in sums.items():
            lines = [line.split() for line in cover.splitlines()
                     if line.split()[:1] == [category] and len(line.split()) == 3]
            self.assertEqual(lines, [[category, str(count), "%d.%02d" % divmod(cents, 100)]],
                             cover)

        for page in range(1, 5):
            out = os.path.join(self.root, "page")
            result = run("pdftoppm", "-r", "20", "-f", str(page), "-l", str(page), "-singlefile",
                         path, out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertNotIn("Error", result.stderr)
            self.assertGreater(os.path.getsize(out + ".ppm"), 0)

        # The download: the same bytes, named for the browser to save.
        query = urllib.parse.urlparse(answer["download"]).query
        self.assertEqual(urllib.parse.parse_qs(query), {"month": [MONTH], "lang": [lang]})
        code, headers, data = app.request("GET", answer["download"])
        self.assertEqual(code, 200)
        self.assertEqual(headers["content-type"], "application/pdf")
        self.assertIn("attachment", headers["content-disposition"])
        self.assertIn("filename*=UTF-8''" + urllib.parse.quote(name),
                      headers["content-disposition"])
        with open(path, "rb") as f:
            self.assertEqual(data, f.read())

    def test_pack_of_the_month_in_either_language(self):
        with Tallybox(home=self.home) as app:
            self.file_month(app)
            code, _, data = app.request("GET", "/api/pack/months")
            self.assertEqual((code, json.loads(data)), (200, {"months": [MONTH]}))
            for lang in ("zh", "en"):
                app.post("/api/lang", {"lang": lang})
                code, _, answer = self.make_pack(app)
                self.assertEqual(code, 200, answer)
                self.check_pack(app, lang, answer)
                code, _, data = app.request("GET", "/api/pack/progress")
                self.assertEqual(json.loads(data), {"running": False, "month": MONTH,
                                                    "done": 0, "total": 0})
            # Made again, the pack is replaced whole; nothing else appears.
            code, _, answer = self.make_pack(app)
            self.assertEqual(code, 200, answer)
            roots = sorted(n for n in os.listdir(self.archive)
                           if not os.path.isdir(os.path.join(self.archive, n)))
            self.assertEqual(roots, sorted([MONTH + "_报销汇总台账.xlsx"] +
                                           list(PACK_NAMES.values())))
            logs = "\n".join(app.status()["logs"])
            self.assertIn("Made the %s reimbursement pack: 5 invoice(s)" % MONTH, logs)

            # Packs at the root are no invoices: a start rebuilds the
            # registry and checks the ledgers with them there.
            app.post("/api/stop")
            doc = app.post("/api/start", self.start)
            self.assertEqual(len(doc["SeenNos"]), 5)
            self.assertEqual(load_tools.ledger_check_settled(app, 60)["missing"], 0)

    def test_pack_copied_into_the_watched_folder_is_left_alone(self):
        with Tallybox(home=self.home) as app:
            self.file_month(app)
            code, _, answer = self.make_pack(app)
            self.assertEqual(code, 200, answer)
            copy = os.path.join(self.watch, "forwarded.pdf")
            shutil.copy(os.path.join(self.archive, PACK_NAMES["zh"]), copy)
            left = TEXTS["zh"]["left"]
            logged = lambda: [l for l in app.status()["logs"] if left in l]  # noqa: E731
            self.assertTrue(wait_for(logged, timeout=20), app.status()["logs"])
            app.post("/api/scan")
            doc = load_tools.settle(app, self.watch, 1, timeout=30)
            self.assertEqual(os.listdir(self.watch), ["forwarded.pdf"])
            self.assertEqual((doc["count"], doc["dupCount"]), (5, 0))
            self.assertEqual(len(logged()), 1, doc["logs"])

    def test_requests_the_pack_cannot_be_made_from(self):
        os.makedirs(os.path.join(self.archive, "2024-02", "办公用品"))
        dead = subprocess.Popen(["true"])
        dead.wait()
        stray = os.path.join(self.archive, "%s.tmp-%d-0" % (PACK_NAMES["zh"], dead.pid))
        with open(stray, "wb") as f:
            f.write(b"%PDF-1.7 cut short by a kill")
        with Tallybox(home=self.home) as app:
            # Before the month is filed.
            code, _, answer = self.make_pack(app)
            self.assertEqual(code, 400, answer)
            self.file_month(app)
            load_tools.ledger_check_settled(app, 60)
            self.assertFalse(os.path.exists(stray))
            for body, error in (
                    ({"month": "2024-13"}, "No archived invoices in 2024-13"),
                    ({"month": "2024-02"}, "No archived invoices in 2024-02"),
                    ({"month": "04-2024"}, "The month must read YYYY-MM: 04-2024"),
                    ({"month": "../" + MONTH}, "The month must read YYYY-MM: ../" + MONTH),
                    ({}, "The month must read YYYY-MM: "),
                    ("not json", "The month must read YYYY-MM: ")):
                code, headers, data = app.request("POST", "/api/pack", body)
                answer = json.loads(data)
                self.assertEqual((code, answer["errorEn"]), (400, error), body)
                self.assertEqual(headers["content-type"], "application/json")
                self.assertEqual(answer["error"], answer["errorZh"])
            # Making a pack changes the archive: POST only.
            code, headers, _ = app.request("GET", "/api/pack?month=" + MONTH)
            self.assertEqual((code, headers.get("allow")), (405, "POST"))
            # No pack yet; only a pack's own name can be asked for.
            for query, want in (("month=" + MONTH, 404), ("month=" + MONTH + "&lang=en", 404),
                                ("month=../../etc", 400), ("month=", 400),
                                ("month=%s/../%s" % (MONTH, MONTH), 400)):
                code, _, data = app.request("GET", "/api/pack/file?" + query)
                self.assertEqual(code, want, query)
                self.assertIn("error", json.loads(data))
            # Another site's page cannot fetch a pack.
            code, _, _ = app.request("GET", "/api/pack/file?month=" + MONTH,
                                     headers={"Host": "evil.example:%d" % app.port})
            self.assertEqual(code, 403)
            self.assertFalse(any(n.endswith(".pdf") for n in os.listdir(self.archive)))


if __name__ == "__main__":
    unittest.main()
