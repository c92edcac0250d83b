"""The watch folder's subfolders, end to end: a messenger-like tree of month
folders, some made while monitoring, one moved in whole, with the archive
root inside the watched folder, is filed in full with "includeSubfolders"
and left untouched without it; the scan takes the same option.
"""

import os
import unittest

from harness import ON_WINE, wait_for
from invoice_pdfs import make_invoices
from test_intake import ATTEMPT_DELAY, IntakeCase, archived_paths


def files_under(root):
    """Paths of every file under `root`, sorted."""
    return sorted(os.path.join(folder, f) for folder, _, files in os.walk(root) for f in files)


class SubfolderCase(IntakeCase):
    def setUp(self):
        super().setUp()
        os.makedirs(self.watch)
        # Where a messenger keeps what it receives: month folders.
        self.months = os.path.join(self.watch, "FileStorage", "File")

    def start_with(self, subfolders, output=None):
        body = {"watchDir": self.watch, "outputDir": output or self.output, "lang": "en"}
        if subfolders:
            body["includeSubfolders"] = True
        doc = self.t.post("/api/start", body)
        self.assertTrue(doc["running"], doc["logs"])
        self.assertIs(doc["includeSubfolders"], subfolders)
        return doc

    def prepared_tree(self, invoices):
        """A month folder with a deeper one, outside the watch folder, to be
        moved in whole: returns its path."""
        tree = os.path.join(self.t.root, "2024-04")
        os.makedirs(os.path.join(tree, "deep"))
        invoices[0].write(tree)
        invoices[1].write(os.path.join(tree, "deep"))
        return tree

    def no_more_filed_within(self, count, seconds):
        """True when nothing more is filed, and no duplicate counted, for a
        bounded while after the delayed attempts would have run."""
        def changed():
            doc = self.t.status()
            return doc["count"] != count or doc["dupCount"] != 0
        return wait_for(changed, timeout=seconds) is False


class MonitorSubfoldersTest(SubfolderCase):
    def test_tree_is_filed_in_full_with_the_archive_root_inside(self):
        output = os.path.join(self.watch, "Tallybox-Archive")
        invoices = make_invoices(5, run=21)
        tree = self.prepared_tree(invoices)
        self.start_with(True, output)
        may = os.path.join(self.months, "2024-05")
        os.makedirs(may)
        invoices[2].write(may)
        os.rename(tree, os.path.join(self.months, "2024-04"))
        invoices[3].write(self.watch)
        nested = os.path.join(self.months, "2024-06", "a", "b")
        os.makedirs(nested)
        invoices[4].write(nested)

        self.wait_count(5)
        self.assertEqual(sorted(p[:-4].split("_")[-1] for p in archived_paths(output)),
                         sorted(i.number for i in invoices))
        # Filed as from the top level; the archive inside the watched
        # folder is never taken in again.
        self.assertEqual([p for p in files_under(self.watch) if not p.startswith(output)], [])
        self.assertTrue(self.no_more_filed_within(5, ATTEMPT_DELAY * 3))
        self.assertEqual([os.path.relpath(p, output).count(os.sep) for p in archived_paths(output)],
                         [2] * 5)

    def test_without_the_option_subfolders_are_untouched(self):
        invoices = make_invoices(4, run=22)
        tree = self.prepared_tree(invoices)
        self.start_with(False)
        may = os.path.join(self.months, "2024-05")
        os.makedirs(may)
        invoices[2].write(may)
        os.rename(tree, os.path.join(self.months, "2024-04"))
        invoices[3].write(self.watch)
        self.wait_count(1)
        self.assertTrue(self.no_more_filed_within(1, ATTEMPT_DELAY * 3))
        self.assertEqual(len(files_under(self.months)), 3)
        self.assertEqual(self.numbers_archived(), [invoices[3].number])


class ScanSubfoldersTest(SubfolderCase):
    def test_scan_takes_the_subfolders_only_when_asked(self):
        top, may, deep, hidden = make_invoices(4, run=23)
        top.write(self.watch)
        os.makedirs(os.path.join(self.months, "2024-05", "deep"))
        may.write(os.path.join(self.months, "2024-05"))
        deep.write(os.path.join(self.months, "2024-05", "deep"))
        os.makedirs(os.path.join(self.watch, ".cache"))
        hidden.write(os.path.join(self.watch, ".cache"))
        if not ON_WINE:
            os.symlink(self.watch, os.path.join(self.months, "loop"))
        # The scan takes the folders a start stored.
        self.start_with(False)
        self.t.post("/api/stop")

        self.t.post("/api/scan")
        self.wait_count(1)
        self.assertTrue(self.no_more_filed_within(1, 2))
        doc = self.t.post("/api/scan", {"includeSubfolders": True})
        self.assertIs(doc["includeSubfolders"], False, "the scan leaves the start's option")
        self.wait_count(3)
        self.assertTrue(self.no_more_filed_within(3, 2))
        self.assertEqual(self.numbers_archived(), sorted([top.number, may.number, deep.number]))
        self.assertEqual(os.listdir(os.path.join(self.watch, ".cache")), [hidden.name])


if __name__ == "__main__":
    unittest.main()
