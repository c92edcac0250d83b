"""One running copy per user and home folder, and the address for a user
without a browser, end to end."""

import os
import re
import signal
import socket
import shutil
import stat
import subprocess
import tempfile
import threading
import unittest

from harness import BIN, FAKE_XDG_OPEN, ON_WINE, Tallybox, wait_for

ADDRESS_LINE = re.compile(
    r"^Tallybox: no browser could be started; open (http://127\.0\.0\.1:\d+) in a browser "
    r"to reach the control page\.\n$")


# These start the program bare, with a PATH of their own, and read its file
# under HOME; the Windows build keeps it under Wine's profile folder.
WINE_SKIP = unittest.skipIf(ON_WINE, "Windows build under Wine: starts the program bare "
                            "and reads its runtime file under HOME")


def runtime_file(home):
    return os.path.join(home, ".cache", "tallybox", "instance.port")


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def read_port(home):
    try:
        with open(runtime_file(home)) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


class Start:
    """A bare start of the program with a given HOME and launcher folder."""

    def __init__(self, home, bindir):
        env = dict(os.environ, HOME=home, PATH=bindir)
        self.proc = subprocess.Popen([os.path.abspath(BIN)], env=env, cwd=home,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, timeout=30):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate(timeout=10)


def launcher_folder(root, script):
    """A folder holding only an `xdg-open` with the given shell body."""
    bindir = tempfile.mkdtemp(dir=root)
    if script is not None:
        path = os.path.join(bindir, "xdg-open")
        with open(path, "w") as f:
            f.write(script)
        os.chmod(path, 0o755)
    return bindir


@WINE_SKIP
class SecondStartTest(unittest.TestCase):
    def setUp(self):
        self.first = Tallybox()
        self.addCleanup(self.first.close)
        self.log = os.path.join(self.first.root, "second-opened.txt")
        self.bindir = launcher_folder(self.first.root, FAKE_XDG_OPEN.format(log=self.log))

    def test_second_start_opens_the_first_page_and_ends(self):
        self.assertEqual(read_port(self.first.home), self.first.port)
        mode = os.stat(runtime_file(self.first.home)).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o600)

        code, out, err = Start(self.first.home, self.bindir).finish()
        self.assertEqual((code, out, err), (0, b"", b""))
        # The launcher is not waited for: its line may come a moment later.
        want = self.first.url + "\n"
        self.assertTrue(wait_for(lambda: read_text(self.log) == want), read_text(self.log))
        # The first copy goes on serving, alone: no second port was recorded.
        self.assertIsNone(self.first.proc.poll())
        self.assertEqual(self.first.status()["running"], False)
        self.assertEqual(read_port(self.first.home), self.first.port)

    def test_orderly_stop_removes_the_file(self):
        self.first.proc.send_signal(signal.SIGTERM)
        self.first.proc.wait(timeout=30)
        self.assertFalse(os.path.exists(runtime_file(self.first.home)))
        # The next start runs a copy of its own.
        second = Start(self.first.home, self.bindir)
        try:
            port = wait_for(lambda: read_port(self.first.home), timeout=15)
            self.assertIsNotNone(port)
            self.assertIsNone(second.proc.poll())
            want = "http://127.0.0.1:%d\n" % port
            self.assertTrue(wait_for(lambda: read_text(self.log) == want), read_text(self.log))
        finally:
            second.kill()


@WINE_SKIP
class StaleFileTest(unittest.TestCase):
    def test_stale_file_is_replaced(self):
        # A file left by a killed copy names a port where something else now
        # listens: another user's Tallybox (other HOME) and a plain socket.
        with Tallybox() as other:
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            self.addCleanup(listener.close)
            for stale in (other.port, listener.getsockname()[1]):
                with self.subTest(stale=stale):
                    home = tempfile.mkdtemp(prefix="tallybox-home-")
                    self.addCleanup(shutil.rmtree, home, True)
                    os.makedirs(os.path.dirname(runtime_file(home)))
                    with open(runtime_file(home), "w") as f:
                        f.write("%d\n" % stale)
                    with Tallybox(home=home) as t:
                        self.assertNotEqual(t.port, stale)
                        self.assertEqual(read_port(home), t.port)
                        self.assertEqual(t.status()["count"], 0)


@WINE_SKIP
class NoBrowserTest(unittest.TestCase):
    def test_address_goes_to_standard_error(self):
        root = tempfile.mkdtemp(prefix="tallybox-nobrowser-")
        self.addCleanup(shutil.rmtree, root, True)
        cases = {
            "launcher missing": None,
            "launcher fails": "#!/bin/sh\nexit 3\n",
        }
        for name, script in cases.items():
            with self.subTest(name):
                home = tempfile.mkdtemp(dir=root)
                start = Start(home, launcher_folder(root, script))
                try:
                    lines = []
                    reader = threading.Thread(
                        target=lambda: lines.append(start.proc.stderr.readline()))
                    reader.start()
                    reader.join(timeout=15)
                    self.assertTrue(lines, "nothing on standard error")
                    m = ADDRESS_LINE.match(lines[0].decode("utf-8"))
                    self.assertIsNotNone(m, lines[0])
                    self.assertEqual(m.group(1), "http://127.0.0.1:%d" % read_port(home))
                    self.assertIsNone(start.proc.poll())
                finally:
                    start.kill()


@WINE_SKIP
class SimultaneousStartTest(unittest.TestCase):
    def test_two_starts_at_once_leave_one_copy(self):
        root = tempfile.mkdtemp(prefix="tallybox-twice-")
        self.addCleanup(shutil.rmtree, root, True)
        home = os.path.join(root, "home")
        os.makedirs(home)
        log = os.path.join(root, "opened.txt")
        bindir = launcher_folder(root, FAKE_XDG_OPEN.format(log=log))
        for round_ in range(3):
            with self.subTest(round=round_):
                starts = [Start(home, bindir) for _ in range(2)]
                try:
                    ended = wait_for(
                        lambda: [s for s in starts if s.proc.poll() is not None], timeout=20)
                    self.assertEqual(len(ended), 1)
                    self.assertEqual(ended[0].finish(), (0, b"", b""))
                    running = [s for s in starts if s not in ended][0]
                    self.assertIsNone(running.proc.poll())
                    url = "http://127.0.0.1:%d" % read_port(home)
                    self.assertTrue(wait_for(lambda: read_text(log).count("\n") == 2))
                    self.assertEqual(read_text(log), (url + "\n") * 2)
                finally:
                    for s in starts:
                        s.kill()
                    if os.path.exists(log):
                        os.remove(log)


if __name__ == "__main__":
    unittest.main()
