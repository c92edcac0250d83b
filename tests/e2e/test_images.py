"""Photos and scans, end to end: a scan of the image fixtures (see
tests/fixtures/image/manifest.json) files every invoice picture under its
own extension (e-invoice photos, a paper train ticket and a taxi receipt)
and a scanner's image-only PDF as a PDF, leaves the holiday photo where it is without a word in the
log, counts a photo and the PDF of one number once, and marks the fields
OCR alone gave for a check.
"""

import json
import os
import shutil
import unittest

from harness import Tallybox, wait_for

SOURCE = os.environ.get("TALLYBOX_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
# The pictures filed end to end (each OCR costs seconds of CPU).
PICTURES = ["photo_tilted.jpg", "photo_exif6.jpg", "scan_image_only.pdf", "ticket_photo.jpg",
            "taxi_photo.jpg", "holiday.jpg"]


def archived(root):
    names = []
    for _, _, files in os.walk(root):
        names += [f for f in files if not f.endswith(".xlsx")]
    return sorted(names)


class ImageRoadTest(unittest.TestCase):
    def test_scan_files_invoice_pictures_and_leaves_the_rest(self):
        with open(os.path.join(FIXTURES, "image", "manifest.json"), encoding="utf-8") as f:
            fixtures = json.load(f)["fixtures"]
        with Tallybox() as t:
            watch = os.path.join(t.home, "Downloads")
            output = os.path.join(t.home, "Documents", "Tallybox-Archive")
            os.makedirs(watch)
            t.post("/api/start", {"watchDir": watch, "outputDir": output, "lang": "en"})
            t.post("/api/stop")
            for name in PICTURES:
                shutil.copy(os.path.join(FIXTURES, "image", name), watch)
            # The e-invoice the tilted photo shows: its format twin.
            shutil.copy(os.path.join(FIXTURES, "qr", "qr_1bit_flate.pdf"), watch)
            t.post("/api/scan")
            doc = wait_for(lambda: (lambda d: d if (d["count"] >= 5 and d["scansQueued"] == 0
                                                    and len(os.listdir(watch)) == 1) else None)(
                t.status()), timeout=300)
            self.assertIsNotNone(doc, "the pictures were not all read: %s" % os.listdir(watch))
            self.assertEqual(os.listdir(watch), ["holiday.jpg"])
            self.assertEqual(doc["count"], 5)
            self.assertEqual(doc["dupCount"], 0)
            self.assertNotIn("holiday", "\n".join(doc["logs"]))

            want = []
            for name in PICTURES + ["qr_1bit_flate.pdf"]:
                filed = (fixtures.get(name) or {}).get("filed")
                if name == "qr_1bit_flate.pdf":
                    filed = fixtures["photo_tilted.jpg"]["filed"]
                if filed:
                    want.append((filed["number"], os.path.splitext(name)[1]))
            got = [(n.rsplit(".", 1)[0].split("_")[-1], "." + n.rsplit(".", 1)[1])
                   for n in archived(output)]
            self.assertEqual(sorted(got), sorted(want))

            # The photo read from its code: number and date trusted; the
            # other read by OCR alone: each field it gave wants a look.
            _, _, body = t.request("GET", "/api/invoices")
            rows = {r["number"]: r for r in json.loads(body)["invoices"]}
            # Those without a code (an e-invoice photo, a paper train ticket
            # and a taxi receipt): read whole, and marked for a check.
            for name in ("photo_exif6.jpg", "ticket_photo.jpg", "taxi_photo.jpg"):
                filed = fixtures[name]["filed"]
                row = rows[filed["number"]]
                self.assertTrue(row["check"], name)
                self.assertTrue(row["numberFromOCR"] or row["dateFromOCR"] or
                                row["totalFromOCR"], name)
                self.assertEqual(row["date"], filed["date"], name)
                self.assertAlmostEqual(row["amount"], filed["total"], msg=name)


if __name__ == "__main__":
    unittest.main()
