"""Start-up, routing, the status document and the sender guard, end to end."""

import json
import os
import re
import shutil
import socket
import tempfile
import time
import unittest

from harness import Tallybox, skip_on_wine, wait_for

READY_ZH = "引擎已就绪，请确认目录后点击“启动实时监控”。"


class StartupTest(unittest.TestCase):
    @skip_on_wine("the home folder is Wine's profile folder, not $HOME")
    def test_fresh_status_document_byte_for_byte(self):
        with Tallybox() as t:
            self.assertRegex(t.url, r"^http://127\.0\.0\.1:\d+$")
            code, headers, body = t.request("GET", "/api/status")
            self.assertEqual(code, 200)
            self.assertEqual(headers["content-type"], "application/json")
            text = body.decode("utf-8")
            m = re.search(r"\[(\d\d:\d\d:\d\d)\]", text)
            self.assertIsNotNone(m)
            home = t.home
            expected = (
                '{"lang":"zh","running":false,'
                f'"watchDir":"{home}/Downloads",'
                f'"outputDir":"{home}/Documents/Tallybox-Archive",'
                '"includeSubfolders":false,"count":0,"dupCount":0,"totalAmount":0,"logs":['
                '"\\u003cspan class=\\"log-time\\"\\u003e[' + m.group(1) +
                ']\\u003c/span\\u003e\\u003cspan class=\\"log-ok\\"\\u003e' + READY_ZH +
                '\\u003c/span\\u003e"],"SeenNos":{},"Processing":{},'
                '"scansQueued":0,"scansDone":0}\n')
            self.assertEqual(text, expected)
            # Start-up creates no folder.
            self.assertFalse(os.path.exists(os.path.join(home, "Downloads")))
            self.assertFalse(os.path.exists(os.path.join(home, "Documents")))

    def test_nothing_printed_in_normal_operation(self):
        t = Tallybox()
        try:
            t.status()
            t.proc.kill()
            out, err = t.proc.communicate(timeout=10)
            self.assertEqual(out, b"")
            self.assertEqual(err, b"")
        finally:
            t.close()

    def test_two_runs_get_different_ports(self):
        with Tallybox() as a, Tallybox() as b:
            self.assertNotEqual(a.port, b.port)
            self.assertEqual(a.opened(), [a.url])

    @skip_on_wine("the home folder is Wine's profile folder, not $HOME")
    def test_unknown_home_gives_relative_folders(self):
        # Without HOME the password database answers; both are absolute then.
        with Tallybox(env_home=False) as t:
            doc = t.status()
            self.assertTrue(doc["watchDir"].endswith("Downloads"))
            self.assertTrue(doc["outputDir"].endswith(os.path.join("Documents", "Tallybox-Archive")))


class RoutingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.t = Tallybox()

    @classmethod
    def tearDownClass(cls):
        cls.t.close()

    def test_status_answers_every_method(self):
        for method in ("GET", "POST", "PUT", "DELETE", "PATCH"):
            code, headers, body = self.t.request(method, "/api/status", body="{}")
            self.assertEqual(code, 200, method)
            self.assertEqual(headers["content-type"], "application/json", method)
            self.assertTrue(body.endswith(b"}\n"), method)
            json.loads(body)

    def test_other_paths_answer_the_page(self):
        for path in ("/", "/api/status/", "/favicon.ico", "/api", "/api/statusx",
                     "/api/status/more", "/?lang=en"):
            code, headers, body = self.t.request("GET", path)
            self.assertEqual(code, 200, path)
            self.assertEqual(headers["content-type"], "text/html; charset=utf-8", path)
            self.assertTrue(body.startswith(b"<!DOCTYPE html>"), path)

    def test_query_string_plays_no_part(self):
        code, headers, _ = self.t.request("GET", "/api/status?lang=en&x=/../")
        self.assertEqual(code, 200)
        self.assertEqual(headers["content-type"], "application/json")

    def test_unclean_paths_redirect_permanently(self):
        cases = {
            "/api/../api/status": "/api/status",
            "/api/./status": "/api/status",
            "//api//status": "/api/status",
            "/a/b/../../api/status/": "/api/status/",
            "/..": "/",
        }
        for path, target in cases.items():
            code, headers, body = self.t.request("GET", path)
            self.assertEqual(code, 301, path)
            self.assertEqual(headers.get("location"), target, path)

    def test_foreign_host_or_origin_is_refused(self):
        port = self.t.port
        refused = [
            {"Host": "evil.example:%d" % port},
            {"Host": "127.0.0.1:%d" % (port + 1)},
            {"Host": "127.0.0.1"},
            {"Origin": "http://evil.example"},
            {"Origin": "null"},
            {"Origin": "https://127.0.0.1:%d" % port},
        ]
        before = self.t.status()
        for headers in refused:
            code, _, body = self.t.request("POST", "/api/lang", body='{"lang":"en"}',
                                           headers=headers)
            self.assertEqual(code, 403, headers)
            self.assertEqual(body, b"", headers)
        self.assertEqual(self.t.status()["lang"], before["lang"])
        for origin in ("http://127.0.0.1:%d" % port, "http://localhost:%d" % port):
            code, _, _ = self.t.request("GET", "/api/status", headers={"Origin": origin})
            self.assertEqual(code, 200, origin)
        code, _, _ = self.t.request("GET", "/api/status", headers={"Host": "localhost:%d" % port})
        self.assertEqual(code, 200)


class PolledAnswersTest(unittest.TestCase):
    """The page's polls name the answer they hold (If-None-Match); while
    nothing changed the program answers 304 with no body."""

    def conditional(self, t, path, tag):
        return t.request("GET", path, headers={"If-None-Match": tag})

    def await_check(self, t):
        wait_for(lambda: not json.loads(t.request("GET", "/api/ledger-check")[2])["checking"])

    def test_unchanged_answers_304_and_a_change_the_new_answer(self):
        root = tempfile.mkdtemp(prefix="tallybox-polled-")
        try:
            archive = os.path.join(root, "archive")
            watch = os.path.join(root, "watch")
            folder = os.path.join(archive, "2024-05", "办公用品")
            os.makedirs(folder)
            os.makedirs(watch)
            # An archived invoice that no ledger lists: the check after the
            # start finds one row missing.
            open(os.path.join(folder, "2024-05-03_某某_106.00_24320000000000000001.pdf"),
                 "wb").close()
            with Tallybox() as t:
                held = {}
                for path in ("/api/status", "/api/ledger-check"):
                    code, headers, body = t.request("GET", path)
                    self.assertEqual(code, 200, path)
                    held[path] = (headers["etag"], body)
                    code, headers, body = self.conditional(t, path, held[path][0])
                    self.assertEqual((code, body), (304, b""), path)
                    self.assertEqual(headers["etag"], held[path][0], path)
                    # A client that names no answer gets the whole one.
                    self.assertEqual(t.request("GET", path)[::2], (200, held[path][1]), path)

                t.post("/api/start", {"watchDir": watch, "outputDir": archive})
                self.await_check(t)
                for path, changed in (("/api/status", b'"running":true'),
                                      ("/api/ledger-check", b'"missing":1')):
                    code, headers, body = self.conditional(t, path, held[path][0])
                    self.assertEqual(code, 200, path)
                    self.assertIn(changed, body)
                    self.assertNotEqual(headers["etag"], held[path][0], path)
                    self.assertEqual(self.conditional(t, path, headers["etag"])[0], 304, path)
                first_run = held["/api/status"][0]
            # A program started afresh counts its versions from the start
            # again; a page that outlived the first still gets an answer.
            with Tallybox() as t:
                code, _, body = self.conditional(t, "/api/status", first_run)
                self.assertEqual(code, 200)
                self.assertTrue(body.endswith(b"}\n"))
        finally:
            shutil.rmtree(root, ignore_errors=True)


class BadInputTest(unittest.TestCase):
    def test_garbage_never_crashes_or_hangs_the_server(self):
        with Tallybox() as t:
            junk = [
                b"GARBAGE\r\n\r\n",
                b"GET\r\n\r\n",
                b"GET / HTTP/9.9\r\n\r\n",
                b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX: " % t.port +
                b"a" * 200000 + b"\r\n\r\n",
                b"POST /api/lang HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 10\r\n\r\nab" %
                t.port,
                b"POST /api/lang HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 99999999999\r\n\r\n"
                % t.port,
                b"POST /api/lang HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"
                % t.port,
                bytes(range(256)) * 4,
                b"",
            ]
            for payload in junk:
                s = socket.create_connection((t.host, t.port), timeout=5)
                try:
                    if payload:
                        s.sendall(payload)
                    s.shutdown(socket.SHUT_WR)
                    try:
                        s.recv(4096)
                    except (socket.timeout, ConnectionError):
                        pass
                finally:
                    s.close()
            # Abrupt disconnects in the middle of a request.
            for _ in range(20):
                s = socket.create_connection((t.host, t.port), timeout=5)
                s.sendall(b"POST /api/lang HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 50\r\n\r\n{\"la"
                          % t.port)
                s.close()
            self.assertIsNone(t.proc.poll())
            self.assertEqual(t.status()["running"], False)
            for body in ("not json", "[1,2]", '{"lang": 5}', "\xff\xfe", '{"lang":"en"} trailing'):
                t.request("POST", "/api/lang", body=body)
            self.assertIsNone(t.proc.poll())


if __name__ == "__main__":
    unittest.main()
