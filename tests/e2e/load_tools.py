"""Helpers for the load and crash runs: the program's memory and threads,
the archive and watch folders as they lie on disk, and the ledgers as
openpyxl reads them."""

import hashlib
import json
import os
import re
import threading
import time

LEDGER_RE = re.compile(r"^(\d{4}-\d{2})_(报销汇总台账|Invoice_Ledger)\.xlsx$")
HEADERS = {
    "zh": ["归档时间", "开票日期", "发票号码", "销售方名称", "智能分类", "价税合计(元)", "归档路径"],
    "en": ["Archived At", "Invoice Date", "Invoice No", "Seller", "Category", "Amount",
           "File Path"],
}

# What a ledger save killed before its rename leaves: the temporary file it
# writes beside the ledger.
LEDGER_TEMP_RE = re.compile(r"^(\d{4}-\d{2})_(报销汇总台账|Invoice_Ledger)\.xlsx\.tmp-[0-9-]+$")

# What a move across volumes killed mid-copy leaves in the category folder:
# the copy under its temporary name, never under an archive name.
PARTIAL_COPY_RE = re.compile(r"^\.tallybox-\d+-\d+\.part$")


def scale():
    """TALLYBOX_STRESS_SCALE shrinks the runs (sanitizer builds): 0.1 is a
    tenth of the full size."""
    try:
        return max(0.01, float(os.environ.get("TALLYBOX_STRESS_SCALE", "1")))
    except ValueError:
        return 1.0


def seed_from_env(name):
    value = os.environ.get(name)
    return int(value) if value else int.from_bytes(os.urandom(4), "big")


def proc_status(pid):
    """VmHWM and VmRSS in kB and the thread count of a live process, or None."""
    try:
        with open("/proc/%d/status" % pid) as f:
            text = f.read()
    except OSError:
        return None
    out = {}
    for key in ("VmHWM", "VmRSS", "Threads"):
        m = re.search(r"^%s:\s+(\d+)" % key, text, re.M)
        if m:
            out[key] = int(m.group(1))
    return out


def sha1_of(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def list_pdfs(folder):
    """Paths of the regular files ending in .pdf directly in `folder`."""
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if n.lower().endswith(".pdf") and os.path.isfile(os.path.join(folder, n)))


def walk_archive(root):
    """(archived PDFs, ledgers, other files) under the archive root."""
    pdfs, ledgers, other = [], [], []
    for dirpath, _, files in os.walk(root):
        for name in files:
            path = os.path.join(dirpath, name)
            if dirpath == root and LEDGER_RE.match(name):
                ledgers.append(path)
            elif name.endswith(".pdf") and dirpath != root:
                pdfs.append(path)
            else:
                other.append(path)
    return sorted(pdfs), sorted(ledgers), sorted(other)


def archive_number(path):
    """The invoice number an archive name ends with."""
    return os.path.basename(path)[:-4].split("_")[-1]


def archive_month(root, path):
    return os.path.relpath(path, root).split(os.sep)[0]


def read_ledger(path):
    """(language, header row, data rows) of a ledger; rows as lists of the
    seven values. Raises what openpyxl raises for a file it can't load."""
    import openpyxl
    lang = "zh" if path.endswith("_报销汇总台账.xlsx") else "en"
    book = openpyxl.load_workbook(path, read_only=True)
    try:
        sheet = book["Sheet1"]
        rows = [list(r) for r in sheet.iter_rows(values_only=True)]
    finally:
        book.close()
    rows = [(r + [None] * 7)[:7] for r in rows]
    header = rows[0] if rows else []
    return lang, header, rows[1:]


class Sampler:
    """Polls the status route and /proc every `interval` seconds on a thread
    of its own, keeping the peaks and every failure it meets."""

    def __init__(self, app, interval=0.1):
        self.app = app
        self.interval = interval
        self.peak_hwm_kb = 0
        self.peak_threads = 0
        self.polls = 0
        self.slowest = 0.0
        self.errors = []
        self.last_count = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(timeout=30)

    def sample_proc(self):
        st = proc_status(self.app.proc.pid)
        if st:
            self.peak_hwm_kb = max(self.peak_hwm_kb, st.get("VmHWM", 0))
            self.peak_threads = max(self.peak_threads, st.get("Threads", 0))

    def _run(self):
        last_dup = 0
        while not self._stop.is_set():
            began = time.monotonic()
            try:
                doc = self.app.status()
                self.polls += 1
                if doc["count"] < self.last_count or doc["dupCount"] < last_dup:
                    self.errors.append("counters went down: %r" % (
                        (self.last_count, last_dup, doc["count"], doc["dupCount"]),))
                self.last_count, last_dup = doc["count"], doc["dupCount"]
                if len(doc["logs"]) > 100:
                    self.errors.append("%d log lines" % len(doc["logs"]))
            except Exception as e:  # noqa: BLE001 - every failure is a finding
                self.errors.append("status poll: %r" % e)
            self.slowest = max(self.slowest, time.monotonic() - began)
            self.sample_proc()
            self._stop.wait(max(0.0, self.interval - (time.monotonic() - began)))


def settle(app, watch, expected_left, timeout, up_to=None):
    """Waits until the watch folder holds `expected_left` PDFs (or any number
    from it up to `up_to`) and nothing is in flight on two polls a second
    apart. Returns the last status document."""
    most = expected_left if up_to is None else up_to
    deadline = time.monotonic() + timeout
    stable = 0
    last = None
    while time.monotonic() < deadline:
        doc = app.status()
        key = (doc["count"], doc["dupCount"], len(list_pdfs(watch)))
        quiet = not doc["Processing"] and expected_left <= key[2] <= most
        stable = stable + 1 if quiet and key == last else 0
        if stable >= 2:
            return doc
        last = key
        time.sleep(0.5)
    return app.status()


def ledger_check(app):
    """The answer of /api/ledger-check: {"missing": N, "checking": bool}."""
    code, _, data = app.request("GET", "/api/ledger-check")
    assert code == 200, code
    return json.loads(data)


def ledger_check_settled(app, timeout):
    """Waits until no ledger check or addition runs; returns the answer."""
    deadline = time.monotonic() + timeout
    doc = ledger_check(app)
    while doc["checking"] and time.monotonic() < deadline:
        time.sleep(0.2)
        doc = ledger_check(app)
    return doc


def process_report(app):
    """The program's stderr after it has ended (sanitizer reports)."""
    if app.proc.poll() is None:
        return ""
    try:
        return app.proc.stderr.read().decode("utf-8", "replace")[-20000:]
    except Exception:  # noqa: BLE001
        return ""
