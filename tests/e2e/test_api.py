"""The language, clear and open routes of the control API, end to end."""

import json
import os
import re
import unittest

from harness import SOURCE_DIR, Tallybox, skip_on_wine, wait_for

READY_EN = "Engine ready. Confirm directories and click Start Monitoring."
READY_ZH = "引擎已就绪，请确认目录后点击“启动实时监控”。"
CLEARED_LINE_EN = '<span class="log-ok">Logs cleared.</span>'
CLEARED_LINE_ZH = '<span class="log-ok">日志已清空。</span>'


class LangTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.t = Tallybox()

    @classmethod
    def tearDownClass(cls):
        cls.t.close()

    def set_lang(self, code):
        doc = self.t.post("/api/lang", {"lang": code})
        self.assertEqual(doc["lang"], code)
        return doc

    def test_en_and_zh_switch_and_rerender_the_log(self):
        doc = self.set_lang("en")
        self.assertEqual(len(doc["logs"]), 1)
        self.assertIn(READY_EN, doc["logs"][0])
        doc = self.set_lang("zh")
        self.assertIn(READY_ZH, doc["logs"][0])
        # Switching logs nothing, and the next status document agrees.
        self.assertEqual(self.t.status()["logs"], doc["logs"])

    def test_other_values_and_bodies_leave_the_language(self):
        bodies = [
            ("upper-case code", '{"lang":"EN"}'),
            ("third language", '{"lang":"fr"}'),
            ("empty code", '{"lang":""}'),
            ("number", '{"lang":1}'),
            ("null", '{"lang":null}'),
            ("empty body", ""),
            ("not JSON", "lang=zh"),
            ("truncated JSON", '{"lang":"zh"'),
            ("JSON array", '[{"lang":"zh"}]'),
            ("JSON string", '"zh"'),
        ]
        self.set_lang("en")
        for name, body in bodies:
            with self.subTest(name):
                code, headers, data = self.t.request(
                    "POST", "/api/lang", body=body.encode("utf-8"),
                    headers={"Content-Type": "application/json"})
                self.assertEqual(code, 200)
                self.assertEqual(headers["content-type"], "application/json")
                doc = json.loads(data)
                self.assertEqual(doc["lang"], "en")
                self.assertIn(READY_EN, doc["logs"][0])

    def test_member_names_match_without_regard_to_case(self):
        self.set_lang("en")
        doc = self.t.post("/api/lang", '{"LANG":"zh"}')
        self.assertEqual(doc["lang"], "zh")
        doc = self.t.post("/api/lang", '{"Lang":"en"}')
        self.assertEqual(doc["lang"], "en")

    def test_content_type_and_trailing_bytes_are_not_looked_at(self):
        self.set_lang("zh")
        code, _, data = self.t.request(
            "POST", "/api/lang", body=b'{"lang":"en"} trailing \xff garbage',
            headers={"Content-Type": "text/plain"})
        self.assertEqual(code, 200)
        self.assertEqual(json.loads(data)["lang"], "en")

    def test_get_changes_nothing(self):
        self.set_lang("en")
        before = self.t.status()
        code, headers, data = self.t.request("GET", "/api/lang")
        self.assertEqual(code, 405)
        self.assertEqual(headers["allow"], "POST")
        self.assertEqual(self.t.status(), before)


class MethodTest(unittest.TestCase):
    """Routes that change anything answer POST only: any page the user
    visits can make the browser send a GET (an image's address) with no
    Origin header."""

    def test_other_methods_are_refused_and_change_nothing(self):
        routes = ("/api/start", "/api/stop", "/api/scan", "/api/clear", "/api/lang", "/api/open",
                  "/api/ledger-check/add", "/api/pack")
        with Tallybox() as t:
            watch = os.path.join(t.root, "watch")
            os.makedirs(watch)
            t.post("/api/start", {"watchDir": watch, "outputDir": os.path.join(t.root, "a")})
            before = t.status()
            self.assertTrue(before["running"])
            for route in routes:
                for method in ("GET", "PUT", "DELETE", "PATCH"):
                    with self.subTest(route=route, method=method):
                        code, headers, data = t.request(method, route, body=b"{}")
                        self.assertEqual(code, 405)
                        self.assertEqual(headers["allow"], "POST")
                        self.assertEqual(data, b"")
            self.assertEqual(t.status(), before)
            # Reading routes still answer a GET.
            code, _, _ = t.request("GET", "/api/ledger-check")
            self.assertEqual(code, 200)


class ClearTest(unittest.TestCase):
    def test_post_leaves_exactly_the_cleared_line(self):
        with Tallybox() as t:
            watch = os.path.join(t.root, "missing-watch")
            # Two more entries (a failed start in English), counters untouched.
            doc = t.post("/api/start", {"watchDir": watch, "outputDir": os.path.join(t.root, "a"),
                                        "lang": "en"})
            self.assertGreaterEqual(len(doc["logs"]), 2)
            before = t.status()
            doc = t.post("/api/clear")
            self.assertEqual(len(doc["logs"]), 1)
            self.assertRegex(doc["logs"][0],
                             r'^<span class="log-time">\[\d\d:\d\d:\d\d\]</span>' + CLEARED_LINE_EN + "$")
            for key in ("count", "dupCount", "totalAmount", "running", "lang", "watchDir",
                        "outputDir", "SeenNos"):
                self.assertEqual(doc[key], before[key], key)

            t.post("/api/lang", {"lang": "zh"})
            doc = t.post("/api/clear")
            self.assertEqual(len(doc["logs"]), 1)
            self.assertTrue(doc["logs"][0].endswith(CLEARED_LINE_ZH), doc["logs"][0])


@skip_on_wine("Wine's explorer shows folders itself and hands nothing to xdg-open")
class OpenTest(unittest.TestCase):
    def launches(self, t, n):
        """The file-manager launches after the browser's, once `n` are seen."""
        return wait_for(lambda: len(t.opened()) >= n + 1 and t.opened()[1:], timeout=10) or []

    def store_output_dir(self, t, output_dir):
        watch = os.path.join(t.root, "watch")
        os.makedirs(watch, exist_ok=True)
        doc = t.post("/api/start", {"watchDir": watch, "outputDir": output_dir})
        self.assertEqual(doc["outputDir"], output_dir.strip())
        t.post("/api/stop")

    def open_answer(self, t):
        code, headers, data = t.request("POST", "/api/open")
        self.assertEqual(code, 200)
        self.assertEqual(data, b"")
        self.assertNotIn("content-type", headers)
        return headers

    def test_creates_the_missing_archive_root_and_shows_it(self):
        with Tallybox() as t:
            archive = os.path.join(t.home, "Documents", "Tallybox-Archive")
            self.assertFalse(os.path.exists(os.path.join(t.home, "Documents")))
            self.open_answer(t)
            self.assertTrue(os.path.isdir(archive))
            self.assertEqual(os.stat(archive).st_mode & 0o777, 0o755)
            self.assertEqual(self.launches(t, 1), [archive])
            # Opening twice is fine; nothing is logged.
            self.open_answer(t)
            self.assertEqual(self.launches(t, 2), [archive, archive])
            self.assertEqual(len(t.status()["logs"]), 1)

    def test_relative_or_dash_paths_are_handed_on_absolute(self):
        with Tallybox() as t:
            self.store_output_dir(t, "-rf/./x/../archive")
            self.open_answer(t)
            target = os.path.join(t.cwd, "-rf", "archive")
            self.assertTrue(os.path.isdir(target))
            self.assertEqual(self.launches(t, 1), [target])

    def test_a_path_naming_a_file_is_never_handed_on(self):
        with Tallybox() as t:
            invoice = os.path.join(t.root, "invoice.pdf")
            with open(invoice, "wb") as f:
                f.write(b"%PDF-1.4\n")
            self.store_output_dir(t, invoice)
            self.open_answer(t)
            self.assertTrue(os.path.isfile(invoice))
            # A folder afterwards: its launch is the only one.
            folder = os.path.join(t.root, "real-archive")
            self.store_output_dir(t, folder)
            self.open_answer(t)
            self.assertEqual(self.launches(t, 1), [folder])


class PageDocumentTest(unittest.TestCase):
    def test_served_byte_for_byte_self_contained_crlf(self):
        with open(os.path.join(SOURCE_DIR, "web", "index.html"), "rb") as f:
            source = f.read()
        with Tallybox() as t:
            code, headers, body = t.request("GET", "/")
        self.assertEqual(code, 200)
        self.assertEqual(body, source)
        text = source.decode("utf-8")  # strict: the page is UTF-8
        self.assertNotIn("\n", text.replace("\r\n", ""), "every line ends in CRLF")
        self.assertNotIn("\r", text.replace("\r\n", ""), "every line ends in CRLF")
        # Nothing is loaded from elsewhere: no address, no import, no url().
        for needle in ("http:", "https:", "@import", "url(", "<script src", "<iframe"):
            self.assertNotIn(needle, text)
        for attr in re.findall(r'\b(?:src|href)\s*=\s*"([^"]*)"', text):
            self.assertTrue(attr.startswith("data:"), attr)


if __name__ == "__main__":
    unittest.main()
