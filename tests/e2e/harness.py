"""Starts build/tallybox as a user would and talks HTTP to it.

The program reads nothing of its own from the environment; tests steer it
through HOME and a fake `xdg-open` placed first on PATH that records each
argument it is started with, one per line.
"""

import hashlib
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

BIN = os.environ.get("TALLYBOX_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "tallybox")
SOURCE_DIR = os.environ.get("TALLYBOX_SOURCE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..")
# The Windows build runs under Wine, which hands the browser's address to
# the host's xdg-open (so the fake below still catches it).
ON_WINE = BIN.endswith(".exe")

FAKE_XDG_OPEN = """#!/bin/sh
printf '%s\\n' "$1" >> "{log}"
"""


def skip_on_wine(reason):
    """Skips a test that cannot hold for the Windows build under Wine."""
    return unittest.skipIf(ON_WINE, "Windows build under Wine: " + reason)


def native_path(path):
    """`path` as the program writes it: under Wine a host path such as
    /tmp/x reaches the Windows program as \\tmp\\x (on the drive of its
    working folder)."""
    return path.replace("/", "\\") if ON_WINE else path


def wait_for(predicate, timeout=10.0, interval=0.02):
    """Polls `predicate` until it returns a true value or `timeout` passes."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(interval)


class Tallybox:
    """One running program with its own temporary HOME."""

    def __init__(self, home=None, env_home=True):
        self.root = tempfile.mkdtemp(prefix="tallybox-e2e-")
        self.home = home if home is not None else os.path.join(self.root, "home")
        os.makedirs(self.home, exist_ok=True)
        bindir = os.path.join(self.root, "bin")
        os.makedirs(bindir)
        self.opened_log = os.path.join(self.root, "opened.txt")
        fake = os.path.join(bindir, "xdg-open")
        with open(fake, "w") as f:
            f.write(FAKE_XDG_OPEN.format(log=self.opened_log))
        os.chmod(fake, 0o755)
        env = dict(os.environ)
        env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
        if env_home:
            env["HOME"] = self.home
        else:
            env.pop("HOME", None)
        if ON_WINE:
            # Wine's profile folder, the program's home, is C:\users\<USER>:
            # a user name per home keeps runs with different homes apart, as
            # HOME does on Linux.
            user = "tbx" + hashlib.sha1(self.home.encode()).hexdigest()[:12]
            env["USER"] = env["LOGNAME"] = user
        self.cwd = os.path.join(self.root, "cwd")
        os.makedirs(self.cwd)
        command = [os.path.abspath(BIN)]
        if ON_WINE:
            command.insert(0, os.environ.get("TALLYBOX_WINE", "wine"))
        self.proc = subprocess.Popen(command, env=env, cwd=self.cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        url = wait_for(self._first_opened, timeout=15)
        if not url:
            self.close()
            raise RuntimeError("the program never opened the browser")
        self.url = url
        parsed = urllib.parse.urlparse(url)
        self.host, self.port = parsed.hostname, parsed.port

    def _first_opened(self):
        lines = self.opened()
        return lines[0] if lines else None

    def opened(self):
        """Every argument the fake xdg-open was started with, in order."""
        try:
            with open(self.opened_log, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return []

    def request(self, method, path, body=None, headers=None, timeout=30):
        """Returns (status, headers dict with lower-case names, body bytes)."""
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
            if isinstance(body, str):
                body = body.encode("utf-8")
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            data = resp.read()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, data
        finally:
            conn.close()

    def status(self):
        code, _, data = self.request("GET", "/api/status")
        assert code == 200, code
        return json.loads(data)

    def post(self, path, body=None):
        code, _, data = self.request("POST", path, body=body)
        assert code == 200, (path, code)
        return json.loads(data) if data else None

    def close(self):
        died = self.proc.poll() is not None
        if not died:
            self.proc.kill()
        self.proc.wait(timeout=10)
        if died and self.proc.stderr and not self.proc.stderr.closed:
            # The program ended on its own (a crash, a sanitizer report):
            # show what it said, since the tests only see a lost connection.
            sys.stderr.write(self.proc.stderr.read().decode("utf-8", "replace"))
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
