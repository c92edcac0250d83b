#!/usr/bin/python3
"""The overall benchmark: one table of ratios, each against a peer measured
in the same run on the same files.

  1. Extraction per invoice: build/pdftext against poppler's `pdftotext` and
     MuPDF's `mutool draw -F txt`, one process per file for each (as a user
     runs them), CPU time (user + system; on a busy machine wall time mostly
     measures the wait for a core). Two corpora: generated e-invoices and the
     repository's fixtures that all three read. Then per file inside one
     process, as the program extracts: pdftext --repeat against
     bench/poppler_peer.cpp (poppler's C++ interface, the engine behind
     pdftotext; built here when libpoppler-cpp-dev is installed), for the
     content-order text and for both texts of one pass, on the generated
     e-invoices and on tests/fixtures/bench_table_invoice.pdf (a ruled page
     of 24 item rows in two embedded TrueType subsets with ToUnicode CMaps).
  2. End to end: a scan of 1,000 invoices, from the request until the status
     document counts 1,000 archived (the count rises only once the ledger
     row is saved), against build/pdftext extracting the same files in one
     process. Wall and CPU time, best of five runs of each taken in turns.
  3. Status document with 100,000 numbers in the registry (empty archive-named
     .pdf files under the archive root, registered by a start) against an
     empty registry, and with 10,000 to show the growth is linear. The
     plain answer is shared bytes, so its cost is set against
     bench/http_peer.cpp (the same HTTP library handing out bodies of the
     same sizes from memory): what moving the bytes over the loopback costs.
  4. Status while the duplicate registry is rebuilt: the wall time of one
     status request while back-to-back scans re-walk an archive of 100,000
     files, against the same request with nothing running. The walk holds
     no lock a status request needs, so the two stay close, however long
     each walk (also shown) takes.
  5. Peak resident memory (VmHWM) of the program over the run.
  6. The invoice's own QR code: what reading it adds per invoice to
     extracting the text from the same read, inside one process
     (build/qr_code_bench), over generated invoices that carry a code and
     over the QR fixtures; and the end-to-end scan of part 2 over 1,000
     invoices that carry a code against the same scan of the same invoices
     without one, in turns in one run (needs python3-qrcode).
  7. OFD against PDF: reading the OFD of an invoice, file to fields, against
     reading the PDF of the same invoice (build/ofd_invoice_bench, one
     process, tests/fixtures/ofd/triple_invoice.*).
  8. The month's print pack of 200 archived invoices (half generated, half
     copies of the fixtures that embed their fonts): POST /api/pack from
     request to answer, against `qpdf --empty --pages` merging the same
     files (no cover, one page a page); and the pack's size against the
     sum of the invoices' sizes.
  9. An open page while nothing changes, at 100,000 numbers: the program's
     CPU per poll of a page that sends If-None-Match (answered 304) against
     the same with an empty registry; the program's CPU over 60 s of the
     page's own polling (status, invoice list, and the ledger check only
     when the page would ask); resident memory (VmRSS settled, VmHWM peak)
     after start-up, after a start over the archive, after 1,000 plain
     status answers spread over the server's workers and after a scan,
     against the empty program just started.
 10. Photos and scans: a page scanned at 150, 200 and 300 dpi read through
     the image road (build/scan_bench: QR code, orientation, deskew, OCR;
     one thread) against the tesseract command reading the same page, CPU
     time and peak memory; and a scan of 100 invoice PDFs with 10 photos
     beside them against the same scan without the photos, until every PDF
     is archived (the photos wait for the one OCR worker).

Usage: bench/run_all.py [--build build] [--invoices 1000] [--registry 100000]
                        [--parts extract,e2e,status,rebuild,qr,ofd,pack,page,ocr]
Targets: extraction >= 3x faster than pdftotext; both texts (one pass) at
most 1.3x the content-order text alone and >= 10x faster than poppler-cpp in
one process; end to end <= 2x extraction alone; 1,000 invoices with codes
end to end within 2 s wall and within 1.3x the same scan without codes; an
OFD invoice read at no more than the cost of the same invoice's PDF; status
time growing linearly with its size when built afresh, and a plain answer
costing per byte what the transport peer's does (<= 1.2x); a poll that
finds nothing changed costing the same whatever the registry's size
(<= 2x), an idle open page <= 1% of a core, and at most 64 MB resident once
settled.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import invoice_pdfs  # noqa: E402
import load_tools  # noqa: E402

rows = []


def row(what, ours, peer, unit, target="", command=""):
    ratio = peer / ours if ours > 0 else float("nan")
    rows.append((what, ours, peer, unit, ratio, target, command))


def cpu_of(cmd):
    """CPU seconds of one process run to its end, and its exit status."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    return usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def per_file_cpu(make_cmd, files):
    total = 0.0
    for f in files:
        cpu, rc = cpu_of(make_cmd(f))
        if rc != 0:
            raise RuntimeError("%s failed on %s" % (make_cmd(f)[0], f))
        total += cpu
    return total


def proc_cpu(pid):
    """CPU seconds a live process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def threads_cpu(pid):
    """CPU seconds the live threads of a process have used so far, to the
    nanosecond (the scheduler's own count, /proc/PID/task/TID/schedstat):
    for spans of a few milliseconds, where the clock ticks of proc_cpu are
    too coarse. Threads that end meanwhile are not counted."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total / 1e9


def extraction(pdftext, files, label, rounds):
    tools = {
        "pdftext": lambda f: [pdftext, "--quiet", f],
        "pdftotext": lambda f: ["pdftotext", "-q", f, "/dev/null"],
        "mutool": lambda f: ["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", f],
    }
    best = {}
    for _ in range(rounds):
        for name, make in tools.items():
            t = per_file_cpu(make, files) / len(files)
            best[name] = min(best.get(name, t), t)
    # Mostly loading shared libraries for all three on such small files; the
    # in-process rows below show the extraction itself.
    cmd = "for f in FILES; do TOOL f; done (CPU per file, best of %d)" % rounds
    row("extraction per process, %s (%d files) vs pdftotext" % (label, len(files)),
        best["pdftext"] * 1e3, best["pdftotext"] * 1e3, "ms CPU", ">= 3", cmd)
    row("extraction per process, %s (%d files) vs mutool draw -F txt" % (label, len(files)),
        best["pdftext"] * 1e3, best["mutool"] * 1e3, "ms CPU", "", cmd)


POPPLER_PEER = None


def build_poppler_peer(folder):
    """Compiles bench/poppler_peer.cpp; None without libpoppler-cpp-dev."""
    global POPPLER_PEER
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "poppler-cpp"],
                               capture_output=True, text=True, check=True).stdout.split()
        out = os.path.join(folder, "poppler_peer")
        subprocess.run(["g++", "-O2", "-std=c++20", "-o", out,
                        os.path.join(ROOT, "bench", "poppler_peer.cpp")] + flags, check=True)
        POPPLER_PEER = out
    except (OSError, subprocess.CalledProcessError):
        print("run_all: no in-process poppler peer (apt-get install -y libpoppler-cpp-dev)")


def in_process(pdftext, files, label, rounds):
    """Extraction per file inside one long-running process (as the program
    does it), from --repeat runs less the one-pass run; against poppler's
    C++ interface doing the same in one process."""
    ours = peer = None
    for _ in range(rounds):
        one, _ = cpu_of([pdftext, "--quiet"] + files)
        many, _ = cpu_of([pdftext, "--quiet", "--repeat", "11"] + files)
        t = (many - one) / (10 * len(files))
        ours = t if ours is None else min(ours, t)
        if POPPLER_PEER:
            out = subprocess.run([POPPLER_PEER, "10"] + files, capture_output=True, text=True,
                                 check=True).stdout
            t = float(out.split()[0]) / (10 * len(files))
            peer = t if peer is None else min(peer, t)
    row("extraction per file in one process, %s (%d files) vs poppler-cpp" % (
        label, len(files)), ours * 1e3, (peer or float("nan")) * 1e3, "ms CPU", ">= 3",
        "((pdftext --quiet --repeat 11 FILES) - (pdftext --quiet FILES)) / 10N vs "
        "bench/poppler_peer 10 FILES / 10N")


def repeats_for(pdftext, files, extra, seconds=0.5):
    """A --repeat count whose run takes about `seconds` of CPU time, at least
    21: the figure is the difference of two runs, and a short run leaves it
    to the noise of the single one."""
    one, _ = cpu_of([pdftext, "--quiet"] + extra + files)
    five, _ = cpu_of([pdftext, "--quiet", "--repeat", "5"] + extra + files)
    per = max((five - one) / 4, 1e-5)
    return max(21, min(5001, int(seconds / per) + 1))


def in_process_both(pdftext, files, label, rounds):
    """Both texts (content and reading order, one pass) per file inside one
    process, against the content-order text alone and against poppler's C++
    interface, as in in_process, with runs long enough to measure."""
    best = {}
    modes = (("content", []), ("both", ["--both"]))
    repeats = {mode: repeats_for(pdftext, files, extra) for mode, extra in modes}
    for _ in range(rounds):
        for mode, extra in modes:
            n = repeats[mode]
            one, _ = cpu_of([pdftext, "--quiet"] + extra + files)
            many, _ = cpu_of([pdftext, "--quiet", "--repeat", str(n)] + extra + files)
            t = (many - one) / ((n - 1) * len(files))
            best[mode] = min(best.get(mode, t), t)
        if POPPLER_PEER:
            out = subprocess.run([POPPLER_PEER, "20"] + files, capture_output=True, text=True,
                                 check=True).stdout
            t = float(out.split()[0]) / (20 * len(files))
            best["poppler"] = min(best.get("poppler", t), t)
    cmd = ("((pdftext --quiet [--both] --repeat R FILES) - (pdftext --quiet [--both] FILES)) "
           "/ (R-1)N, R = %d / %d (about 0.5 s), vs bench/poppler_peer 20 FILES / 20N"
           % (repeats["content"], repeats["both"]))
    row("both texts per file in one process, %s vs content order alone" % label,
        best["both"] * 1e3, best["content"] * 1e3, "ms CPU", ">= 0.77 (<= 1.3x)", cmd)
    row("both texts per file in one process, %s vs poppler-cpp" % label, best["both"] * 1e3,
        best.get("poppler", float("nan")) * 1e3, "ms CPU", ">= 10", cmd)


def readable_fixtures(pdftext):
    good = []
    for f in sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "*.pdf"))):
        ok = all(cpu_of(c)[1] == 0 for c in (
            [pdftext, "--quiet", f], ["pdftotext", "-q", f, "/dev/null"],
            ["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", f]))
        if ok:
            good.append(f)
    return good


def end_to_end_once(n, work, peaks, invoices):
    """(wall s, CPU s) of one scan of `invoices` by a fresh program."""
    from harness import Tallybox
    watch = os.path.join(work, "e2e-watch")
    archive = os.path.join(work, "e2e-archive")
    shutil.rmtree(watch, ignore_errors=True)
    shutil.rmtree(archive, ignore_errors=True)
    os.makedirs(watch)
    with Tallybox() as app:
        # Store the folders, then stop, so only the scan files them.
        app.post("/api/start", {"watchDir": watch, "outputDir": archive, "lang": "zh"})
        app.post("/api/stop")
        for inv in invoices:
            inv.write(watch)
        cpu0 = proc_cpu(app.proc.pid)
        t0 = time.monotonic()
        app.post("/api/scan")
        # The status document carries every registered number, so polling
        # it often would itself cost the program time: watch the folder
        # empty first, then poll for the last ledger row.
        while os.listdir(watch):
            time.sleep(0.005)
        while app.status()["count"] < n:
            time.sleep(0.005)
        wall = time.monotonic() - t0
        cpu = proc_cpu(app.proc.pid) - cpu0
        peaks.append(load_tools.proc_status(app.proc.pid)["VmHWM"])
    _, ledgers, _ = load_tools.walk_archive(archive)
    rows = sum(len(load_tools.read_ledger(p)[2]) for p in ledgers)
    assert rows == n, (rows, n)
    return wall, cpu


def end_to_end(bin_path, pdftext, n, work, peaks, rounds, label=""):
    """Best of `rounds` for the scan and for extraction alone, run in turns
    so that a machine whose speed drifts treats both alike."""
    invoices = invoice_pdfs.make_invoices(n, run=31, months=3)
    copy = os.path.join(work, "extract-copy")
    files = sorted(glob.glob(os.path.join(copy, "*.pdf")))
    best = {}

    def keep(name, value):
        best[name] = min(best.get(name, value), value)

    for _ in range(rounds):
        wall, cpu = end_to_end_once(n, work, peaks, invoices)
        keep("wall", wall)
        keep("cpu", cpu)
        t0 = time.monotonic()
        ext_cpu, rc = cpu_of([pdftext, "--quiet"] + files)
        keep("ext_wall", time.monotonic() - t0)
        keep("ext_cpu", ext_cpu)
        assert rc == 0
        keep("both_cpu", cpu_of([pdftext, "--quiet", "--both"] + files)[0])
    cmd = ("POST /api/scan over %d invoices until status count = %d (= ledger rows); "
           "vs %s --quiet FILES; best of %d in turns" % (n, n, os.path.relpath(pdftext, ROOT),
                                                         rounds))
    row("end to end %d invoices%s vs extraction alone (wall)" % (n, label), best["wall"],
        best["ext_wall"], "s", ">= 0.5", cmd)
    row("end to end %d invoices%s vs extraction alone (CPU)" % (n, label), best["cpu"],
        best["ext_cpu"], "s CPU", ">= 0.5", cmd)
    if not label:
        row("end to end %d invoices%s vs extraction of both texts (CPU)" % (n, label),
            best["cpu"],
            best["both_cpu"], "s CPU", "", cmd.replace("--quiet", "--quiet --both"))


def qr_cost(build, work, n):
    """What reading the code adds per invoice to extraction, in one process."""
    bench = os.path.join(build, "qr_code_bench")
    copy = os.path.join(work, "qr-cost")
    os.makedirs(copy, exist_ok=True)
    files = [inv.write(copy) for inv in invoice_pdfs.make_invoices(n, run=37, qr=True)]
    fixtures = sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "qr", "*.pdf")))
    for label, group, repeat in (("generated invoices with a code", files, 5),
                                 ("QR fixtures", fixtures, 50)):
        out = subprocess.run([bench, "--repeat", str(repeat)] + group, capture_output=True,
                             text=True, check=True).stdout
        ext = float(re.search(r"extraction ([0-9.]+) ms", out).group(1))
        code = float(re.search(r"QR code (-?[0-9.]+) ms", out).group(1))
        read = int(re.search(r"invoice codes read (\d+)", out).group(1))
        rows.append(("QR code per invoice vs extraction, %s (%d files, %d codes read)" % (
            label, len(group), read), code, ext, "ms CPU", code / ext if ext else float("nan"),
            "", "qr_code_bench --repeat %d FILES (in-process, thread CPU; code = extraction "
            "with the code's images of the same read less extraction alone); ratio = code / "
            "extraction" % repeat))


def qr_end_to_end(n, work, peaks, rounds):
    """The scan of `n` invoices that carry their code against the same scan
    of the same invoices without one, best of `rounds` each, in turns."""
    with_codes = invoice_pdfs.make_invoices(n, run=31, months=3, qr=True)
    without = invoice_pdfs.make_invoices(n, run=31, months=3)
    best = {}
    for _ in range(rounds):
        for name, invoices in (("with", with_codes), ("without", without)):
            wall, cpu = end_to_end_once(n, work, peaks, invoices)
            best[name] = min(best.get(name, wall), wall)
            best[name + "_cpu"] = min(best.get(name + "_cpu", cpu), cpu)
    cmd = ("POST /api/scan over %d invoices until status count = %d (= ledger rows), with and "
           "without a QR code each (same invoices otherwise); best of %d in turns" % (n, n, rounds))
    rows.append(("end to end %d invoices with QR codes (wall)" % n, best["with"], 2.0, "s",
                 2.0 / best["with"], "<= 2 s (ratio >= 1)", cmd))
    rows.append(("end to end %d invoices with QR codes vs without (wall)" % n, best["with"],
                 best["without"], "s", best["with"] / best["without"], "<= 1.3", cmd))
    rows.append(("end to end %d invoices with QR codes vs without (CPU)" % n, best["with_cpu"],
                 best["without_cpu"], "s CPU", best["with_cpu"] / best["without_cpu"], "", cmd))


def ocr_cost(build, work, rounds):
    """A scanned page read through the image road (build/scan_bench, QR code
    then OCR, one thread) against the tesseract command reading the same
    page, CPU time per page at 150, 200 and 300 dpi, and the peak memory."""
    bench = os.path.join(build, "scan_bench")
    if not os.path.exists(bench) or not shutil.which("tesseract"):
        print("run_all: no scan_bench (build without OCR) or no tesseract; ocr rows skipped")
        return
    source = os.path.join(ROOT, "tests", "fixtures", "chromium_invoice.pdf")
    pages = []
    for dpi in (150, 200, 300):
        stem = os.path.join(work, "scan-%d" % dpi)
        subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", "-jpeg", "-jpegopt", "quality=85",
                        "-singlefile", "-f", "1", "-l", "1", source, stem], check=True)
        pages.append((dpi, stem + ".jpg"))
    out = subprocess.run([bench, "--repeat", str(rounds)] + [p for _, p in pages],
                         capture_output=True, text=True, check=True).stdout
    ours_peak = float(re.search(r"peak resident ([0-9.]+) MB", out).group(1))
    peer_peak = 0.0
    cmd = ("scan_bench --repeat %d PAGE (thread CPU, best) vs `tesseract PAGE - -l chi_sim+eng` "
           "(process CPU, best of %d); pages: chromium_invoice.pdf by pdftoppm -gray -jpeg"
           % (rounds, rounds))
    for dpi, page in pages:
        ours = float(re.search(re.escape(page) + r" ([0-9.]+) ms CPU", out).group(1)) / 1e3
        peer = None
        for _ in range(rounds):
            proc = subprocess.Popen(["tesseract", page, "-", "-l", "chi_sim+eng"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=dict(os.environ, OMP_THREAD_LIMIT="1"))
            _, status, usage = os.wait4(proc.pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                raise RuntimeError("tesseract failed on %s" % page)
            cpu = usage.ru_utime + usage.ru_stime
            peer = cpu if peer is None else min(peer, cpu)
            peer_peak = max(peer_peak, usage.ru_maxrss / 1024.0)
        rows.append(("OCR of a scanned page at %d dpi vs tesseract (CPU)" % dpi, ours, peer,
                     "s CPU", ours / peer, "", cmd))
    rows.append(("peak memory reading the pages above vs tesseract (MB)", ours_peak, peer_peak,
                 "MB", ours_peak / peer_peak, "", cmd + "; ru_maxrss"))


def pdfs_beside_photos(work, rounds):
    """The scan of 100 invoice PDFs with 10 photos beside them against the
    same scan without the photos: the time until every PDF is archived."""
    from harness import Tallybox
    invoices = invoice_pdfs.make_invoices(100, run=43, months=1)
    photo = os.path.join(ROOT, "tests", "fixtures", "image", "photo_exif6.jpg")

    def once(photos):
        watch = os.path.join(work, "ocr-watch")
        archive = os.path.join(work, "ocr-archive")
        shutil.rmtree(watch, ignore_errors=True)
        shutil.rmtree(archive, ignore_errors=True)
        os.makedirs(watch)
        with Tallybox() as app:
            app.post("/api/start", {"watchDir": watch, "outputDir": archive, "lang": "zh"})
            app.post("/api/stop")
            for inv in invoices:
                inv.write(watch)
            for i in range(photos):
                shutil.copy(photo, os.path.join(watch, "photo_%02d.jpg" % i))
            t0 = time.monotonic()
            app.post("/api/scan")
            while any(n.endswith(".pdf") for n in os.listdir(watch)):
                time.sleep(0.005)
            while app.status()["count"] < len(invoices):
                time.sleep(0.005)
            return time.monotonic() - t0

    best = {}
    for _ in range(rounds):
        for photos in (10, 0):
            wall = once(photos)
            best[photos] = min(best.get(photos, wall), wall)
    rows.append(("100 PDFs archived with 10 photos beside them vs alone (wall)", best[10],
                 best[0], "s", best[10] / best[0], "~1 (photos never hold PDFs back)",
                 "POST /api/scan over 100 generated invoice PDFs, with and without 10 copies of "
                 "tests/fixtures/image/photo_exif6.jpg, until every PDF is archived and counted; "
                 "best of %d in turns" % rounds))


def ofd_cost(build):
    """Reading an OFD invoice against the PDF of the same invoice."""
    out = subprocess.run([os.path.join(build, "ofd_invoice_bench"), "--repeat", "300"],
                         capture_output=True, text=True, check=True).stdout
    pdf = float(re.search(r"PDF ([0-9.]+) ms", out).group(1))
    ofd = float(re.search(r"OFD ([0-9.]+) ms", out).group(1))
    rows.append(("OFD invoice vs PDF of the same invoice, file to fields", ofd, pdf, "ms CPU",
                 ofd / pdf if pdf else float("nan"), "<= 1",
                 "ofd_invoice_bench --repeat 300 (in-process, thread CPU); ratio = OFD / PDF"))


# Fixtures that embed their fonts, as most real invoices do.
PACK_FIXTURES = ["reportlab_wqy.pdf", "chromium_invoice.pdf", "bench_table_invoice.pdf",
                 "einvoice_20digit.pdf", "ghostscript_invoice_embedded.pdf",
                 "seller_digital_wrapped.pdf", "reportlab_stsong.pdf"]


def pack_cost(work, n, rounds):
    """Best of `rounds` for the pack of one month of `n` archived invoices
    and for qpdf merging the same files, and the sizes."""
    import json
    from harness import Tallybox
    archive = os.path.join(work, "pack-archive")
    folder = os.path.join(archive, "2024-01", "办公用品")
    os.makedirs(folder)
    generated = invoice_pdfs.make_invoices(n, run=43, months=1)
    files = []
    for k in range(n):
        if k % 2:
            with open(os.path.join(ROOT, "tests", "fixtures",
                                   PACK_FIXTURES[k // 2 % len(PACK_FIXTURES)]), "rb") as f:
                data = f.read()
        else:
            data = generated[k].data
        path = os.path.join(folder, "2024-01-%02d_某某科技有限公司_%d.00_%s.pdf" % (
            1 + k % 28, k + 1, invoice_pdfs.number_for(43, k)))
        with open(path, "wb") as f:
            f.write(data)
        files.append(path)
    inputs = sum(os.path.getsize(f) for f in files)
    best = {}
    with Tallybox() as app:
        watch = os.path.join(work, "pack-watch")
        os.makedirs(watch)
        app.post("/api/start", {"watchDir": watch, "outputDir": archive, "lang": "zh"})
        app.post("/api/stop")
        for _ in range(rounds):
            t0 = time.monotonic()
            code, _, body = app.request("POST", "/api/pack", {"month": "2024-01"}, timeout=600)
            best["pack"] = min(best.get("pack", 1e9), time.monotonic() - t0)
            answer = json.loads(body)
            assert code == 200 and answer["invoices"] == n and not answer["notPlaced"], answer
            merged = os.path.join(work, "merged.pdf")
            t0 = time.monotonic()
            subprocess.run(["qpdf", "--empty", "--pages"] + files + ["--", merged], check=True)
            best["qpdf"] = min(best.get("qpdf", 1e9), time.monotonic() - t0)
        size = os.path.getsize(answer["path"])
    cmd = ("POST /api/pack over %d archived invoices (%d KB in all) vs qpdf --empty --pages "
           "FILES -- merged.pdf; best of %d in turns" % (n, inputs // 1024, rounds))
    row("print pack of %d invoices vs qpdf merging them (wall)" % n, best["pack"], best["qpdf"],
        "s", ">= 0.5", cmd)
    rows.append(("print pack of %d invoices, size vs the invoices' sizes summed" % n,
                 size / 1024, inputs / 1024, "KB", size / inputs, "<= 1.1",
                 cmd + "; ratio = pack / inputs (merged by qpdf: %d KB)" % (
                     os.path.getsize(merged) // 1024)))


def status_timing(app, repeats, changed=False):
    """Median wall time of one status request, the program's CPU time per
    request (what serving costs, free of the wait for a core on a busy
    machine) and the document's size. With `changed`, each request changes
    the state first (a language switch, answered with the document), so
    each answer is built afresh."""
    times, size = [], 0
    cpu0 = threads_cpu(app.proc.pid)
    for i in range(repeats):
        t0 = time.perf_counter()
        if changed:
            code, _, data = app.request("POST", "/api/lang", body={"lang": ("en", "zh")[i % 2]})
        else:
            code, _, data = app.request("GET", "/api/status")
        times.append(time.perf_counter() - t0)
        size = len(data)
    cpu = (threads_cpu(app.proc.pid) - cpu0) / repeats
    times.sort()
    return times[len(times) // 2], cpu, size


def make_archive(work, name, n):
    """A watch folder and an archive of n archive-named empty .pdf files."""
    watch = os.path.join(work, "%s-watch-%d" % (name, n))
    archive = os.path.join(work, "%s-archive-%d" % (name, n))
    os.makedirs(watch)
    folder = os.path.join(archive, "2024-01", "办公用品")
    os.makedirs(folder)
    for i in range(n):
        open(os.path.join(folder, "2024-01-01_某某科技有限公司_1.00_24%018d.pdf" % i),
             "wb").close()
    return watch, archive


def http_peer_timing(folder, sizes, repeats=400):
    """bench/http_peer.cpp built and asked, as status_timing asks the
    program, for bodies of each of `sizes` bytes: {size: (median wall, CPU
    per request)}; None when it cannot be built."""
    out = os.path.join(folder, "http_peer")
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "cpp-httplib"],
                               capture_output=True, text=True, check=True).stdout.split()
        subprocess.run(["g++", "-O2", "-std=c++20", "-o", out,
                        os.path.join(ROOT, "bench", "http_peer.cpp")] + flags + ["-lpthread"],
                       check=True)
    except (OSError, subprocess.CalledProcessError):
        print("run_all: no transport peer (g++ and libcpp-httplib-dev are needed)")
        return None
    import http.client
    proc = subprocess.Popen([out], stdout=subprocess.PIPE, text=True)
    try:
        port = int(proc.stdout.readline())
        results = {}
        for size in sizes:
            times = []
            cpu0 = threads_cpu(proc.pid)
            for _ in range(repeats):
                t0 = time.perf_counter()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                try:
                    conn.request("GET", "/bytes?n=%d" % size)
                    data = conn.getresponse().read()
                finally:
                    conn.close()
                times.append(time.perf_counter() - t0)
                assert len(data) == size, (len(data), size)
            cpu = (threads_cpu(proc.pid) - cpu0) / repeats
            times.sort()
            results[size] = (times[len(times) // 2], cpu)
        return results
    finally:
        proc.kill()
        proc.wait()


def status_with_registry(sizes, work, peaks):
    from harness import Tallybox
    results = {}
    for n in sizes:
        watch, archive = make_archive(work, "st", n)
        with Tallybox() as app:
            # The ledger check that follows the start walks the archive on
            # a thread of its own: it is waited for, as its CPU is no
            # part of serving.
            started_over(app, watch, archive, n)
            repeats = 400
            results[n] = status_timing(app, repeats)
            results[n, "changed"] = status_timing(app, repeats, changed=True)
            peaks.append(load_tools.proc_status(app.proc.pid)["VmHWM"])
        shutil.rmtree(archive)
    return results


def status_during_rebuild(n, work, peaks, polls=60):
    """Median and slowest status wall time while scans re-walk an archive of
    n files back to back, the same two with no walk running, and the median
    wall time of one scan request (the walk and the merge)."""
    import threading
    from harness import Tallybox
    watch, archive = make_archive(work, "rb", n)
    try:
        with Tallybox() as app:
            app.post("/api/start", {"watchDir": watch, "outputDir": archive})

            def timed_status():
                t0 = time.perf_counter()
                app.request("GET", "/api/status")
                return time.perf_counter() - t0

            idle = sorted(timed_status() for _ in range(polls))
            stop, scans = threading.Event(), []

            def scan_loop():
                while not stop.is_set():
                    t0 = time.perf_counter()
                    app.post("/api/scan")
                    scans.append(time.perf_counter() - t0)

            scanner = threading.Thread(target=scan_loop)
            scanner.start()
            time.sleep(0.05)  # the first walk is under way
            try:
                during = sorted(timed_status() for _ in range(polls))
            finally:
                stop.set()
                scanner.join()
            peaks.append(load_tools.proc_status(app.proc.pid)["VmHWM"])
    finally:
        shutil.rmtree(archive)
    scans.sort()
    return ((during[len(during) // 2], during[-1]), (idle[len(idle) // 2], idle[-1]),
            scans[len(scans) // 2] if scans else float("nan"), len(scans))


try:
    import brotli
except ImportError:  # python3-brotli missing: ask as a browser without it would
    brotli = None
# What a browser sends with every fetch; an answer it may compress is
# compressed by the server for each request, so this is part of the cost.
BROWSER_HEADERS = {"Accept": "*/*",
                   "Accept-Encoding": "gzip, deflate, br" if brotli else "gzip, deflate"}


def decoded(resp, data):
    import gzip
    import zlib
    encoding = resp.getheader("Content-Encoding", "")
    if encoding == "br":
        return brotli.decompress(data)
    if encoding == "gzip":
        return gzip.decompress(data)
    if encoding == "deflate":
        return zlib.decompress(data)
    return data


class Page:
    """What the control page asks while it is open, on one keep-alive
    connection as a browser keeps one: the status document and this run's
    invoice list on every tick, the ledger check after the status changed
    and while a check runs, each with the tag of the last answer held."""

    def __init__(self, app):
        import http.client
        self.conn = http.client.HTTPConnection(app.host, app.port, timeout=60)
        self.tags = {}
        self.since = 0
        self.checking = False
        self.answers = {200: 0, 304: 0}

    def get(self, name, path):
        import json
        headers = dict(BROWSER_HEADERS)
        held = self.tags.get(name)
        if held and held[0] == path:
            headers["If-None-Match"] = held[1]
        self.conn.request("GET", path, headers=headers)
        resp = self.conn.getresponse()
        data = resp.read()
        self.answers[resp.status] = self.answers.get(resp.status, 0) + 1
        if resp.status != 200:
            return None
        tag = resp.getheader("ETag")
        if tag:
            self.tags[name] = (path, tag)
        return json.loads(decoded(resp, data))

    def tick(self):
        status = self.get("status", "/api/status")
        invoices = self.get("invoices", "/api/invoices?since=%d" % self.since)
        if invoices is not None:
            self.since = invoices["last"]
        if status is not None or self.checking:
            check = self.get("ledger", "/api/ledger-check")
            if check is not None:
                self.checking = check["checking"]

    def close(self):
        self.conn.close()


def await_ledger_check(app, timeout=600):
    """Until no ledger check runs (one follows every start and scan)."""
    import json
    deadline = time.monotonic() + timeout
    time.sleep(0.2)
    while time.monotonic() < deadline:
        _, _, data = app.request("GET", "/api/ledger-check")
        if not json.loads(data)["checking"]:
            return
        time.sleep(0.1)
    raise RuntimeError("the ledger check never ended")


def started_over(app, watch, archive, n):
    doc = app.post("/api/start", {"watchDir": watch, "outputDir": archive})
    assert len(doc["SeenNos"]) == n, (len(doc["SeenNos"]), n)
    await_ledger_check(app)


def unchanged_poll_cpu(app, polls, seconds=30):
    """The program's CPU per status poll of a page that holds the current
    answer, over `polls` polls or `seconds`, whichever ends first (a
    program that answers each poll in full takes long), and the share of
    those polls answered 304."""
    page = Page(app)
    try:
        page.get("status", "/api/status")
        cpu0 = proc_cpu(app.proc.pid)
        before = page.answers[304]
        done = 0
        t0 = time.monotonic()
        while done < polls and (done < 20 or time.monotonic() - t0 < seconds):
            page.get("status", "/api/status")
            done += 1
        cpu = (proc_cpu(app.proc.pid) - cpu0) / done
        return cpu, (page.answers[304] - before) / done
    finally:
        page.close()


def idle_page_cpu(app, seconds, interval=1.5):
    """The program's CPU over `seconds` of an open page's polling."""
    page = Page(app)
    try:
        page.tick()
        cpu0 = proc_cpu(app.proc.pid)
        t0 = time.monotonic()
        ticks = 0
        while time.monotonic() - t0 < seconds:
            page.tick()
            ticks += 1
            time.sleep(max(0.0, t0 + ticks * interval - time.monotonic()))
        return proc_cpu(app.proc.pid) - cpu0, time.monotonic() - t0, dict(page.answers)
    finally:
        page.close()


def plain_polls(app, count, clients=8):
    """`count` status requests from `clients` connections at once, so that
    many of the server's workers answer full documents: as a plain client
    asks, with no tag and no compression."""
    import threading

    def client(n):
        import http.client
        conn = http.client.HTTPConnection(app.host, app.port, timeout=120)
        try:
            for _ in range(n):
                conn.request("GET", "/api/status")
                resp = conn.getresponse()
                resp.read()
                assert resp.status == 200, resp.status
        finally:
            conn.close()

    threads = [threading.Thread(target=client, args=(count // clients,)) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def settled_memory(app, seconds=3):
    """VmRSS and VmHWM in MB once the program has been left alone a while."""
    time.sleep(seconds)
    st = load_tools.proc_status(app.proc.pid)
    return st["VmRSS"] / 1024, st["VmHWM"] / 1024


def open_page(n, work, peaks, polls=2000, seconds=60):
    """Rows of part 7: poll CPU at n numbers against none, an idle page's
    CPU over `seconds`, and resident memory along start, polls and a scan."""
    from harness import Tallybox
    out = {}
    for size in (0, n):
        watch, archive = make_archive(work, "pg", size)
        try:
            with Tallybox() as app:
                out[size, "startup"] = settled_memory(app)
                started_over(app, watch, archive, size)
                out[size, "start"] = settled_memory(app)
                out[size, "poll"] = unchanged_poll_cpu(app, polls)
                if size:
                    out[size, "idle"] = idle_page_cpu(app, seconds)
                    plain_polls(app, 1000)
                    out[size, "polls"] = settled_memory(app)
                    app.post("/api/scan")
                    await_ledger_check(app)
                    out[size, "scan"] = settled_memory(app)
                peaks.append(load_tools.proc_status(app.proc.pid)["VmHWM"])
        finally:
            shutil.rmtree(archive)
            shutil.rmtree(watch)
    return out


def open_page_rows(n, work, peaks):
    res = open_page(n, work, peaks)
    (c0, share0), (c1, share1) = res[0, "poll"], res[n, "poll"]
    cmd = ("GET /api/status with If-None-Match of the last answer, 2,000 times (or for 30 s) on "
           "one keep-alive connection, after /api/start over N archive-named files; program CPU "
           "per poll (%.0f%% / %.0f%% answered 304)" % (share1 * 100, share0 * 100))
    rows.append(("status poll, nothing changed, CPU, %d numbers / empty" % n, c1 * 1e6,
                 c0 * 1e6, "us CPU", c1 / max(c0, 1e-9), "<= 2", cmd))
    cpu, wall, answers = res[n, "idle"]
    cmd = ("a page's polls every 1.5 s for %.0f s at %d numbers: status and invoice list "
           "with If-None-Match, ledger check after a change or while checking (%s); "
           "program CPU / wall" % (wall, n, ", ".join("%d x %d" % (k, v)
                                                      for k, v in sorted(answers.items()))))
    rows.append(("idle open page, %d numbers, CPU over %.0f s / wall" % (n, wall), cpu * 1e3,
                 wall * 1e3, "ms", cpu / wall, "<= 0.01", cmd))
    base = res[0, "startup"][0]
    cmd = ("VmRSS 3 s after each step (start over the archive, 1,000 status answers to plain "
           "clients on 8 connections, a scan), against VmRSS of the empty program 3 s after "
           "start-up")
    for step, label in (("start", "a start"), ("polls", "1,000 polls"), ("scan", "a scan")):
        rss, hwm = res[n, step]
        rows.append(("resident memory after %s, %d numbers / empty program (MB)" % (label, n),
                     rss, base, "MB", rss / base, "<= 64 MB" if step == "scan" else "", cmd))
    rss, hwm = res[n, "scan"]
    rows.append(("peak resident memory over start, polls and scan, %d numbers (MB)" % n, hwm,
                 base, "MB", hwm / base, "", "VmHWM after the steps above"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--invoices", type=int, default=1000)
    ap.add_argument("--registry", type=int, default=100000)
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--parts", default="extract,e2e,status,rebuild,qr,ofd,pack,page,ocr",
                    help="which of extract, e2e, status, rebuild, qr, ofd, pack, page and ocr to run "
                         "(comma-separated)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.environ["TALLYBOX_BIN"] = os.path.join(build, "tallybox")
    import harness
    harness.BIN = os.environ["TALLYBOX_BIN"]
    pdftext = os.path.join(build, "pdftext")
    # The peers are needed by the extraction rows only.
    for tool in ("pdftotext", "mutool") if "extract" in args.parts.split(",") else ():
        if not shutil.which(tool):
            sys.exit("run_all: %s is missing (apt-get install -y poppler-utils mupdf-tools)"
                     % tool)
    work = tempfile.mkdtemp(prefix="tallybox-bench-")
    peaks = []
    try:
        copy = os.path.join(work, "extract-copy")
        os.makedirs(copy)
        gen = invoice_pdfs.make_invoices(args.invoices, run=31, months=3)
        files = [inv.write(copy) for inv in gen]
        parts = set(args.parts.split(","))
        if "extract" in parts:
            extraction(pdftext, files[:200], "generated e-invoices", args.rounds)
            build_poppler_peer(work)
            in_process(pdftext, files[:200], "generated e-invoices", args.rounds)
            fixtures = readable_fixtures(pdftext)
            extraction(pdftext, fixtures, "fixtures", max(args.rounds, 5))
            in_process(pdftext, fixtures, "fixtures", max(args.rounds, 3))
            # A page of ruled tables with embedded subset fonts and ToUnicode
            # CMaps, as real invoices are, beside the small generated ones.
            table = os.path.join(ROOT, "tests", "fixtures", "bench_table_invoice.pdf")
            in_process_both(pdftext, [table], "page of tables", max(args.rounds, 5))
            in_process_both(pdftext, files[:200], "generated e-invoices", max(args.rounds, 3))
        e2e_rounds = max(args.rounds, 5)
        if "e2e" in parts:
            end_to_end(os.environ["TALLYBOX_BIN"], pdftext, args.invoices, work, peaks,
                       e2e_rounds)
        if "e2e" in parts and os.path.isdir("/dev/shm"):
            # The same on a RAM file system, where flushing to the disk is
            # free: what the durable writes cost.
            shm = tempfile.mkdtemp(prefix="tallybox-bench-", dir="/dev/shm")
            try:
                shutil.copytree(copy, os.path.join(shm, "extract-copy"))
                end_to_end(os.environ["TALLYBOX_BIN"], pdftext, args.invoices, shm, peaks,
                           e2e_rounds, " on tmpfs")
            finally:
                shutil.rmtree(shm, ignore_errors=True)
        if "qr" in parts:
            qr_cost(build, work, min(args.invoices, 200))
            qr_end_to_end(args.invoices, work, peaks, e2e_rounds)
        if "ofd" in parts:
            ofd_cost(build)
        if "ocr" in parts:
            ocr_cost(build, work, 2)
            pdfs_beside_photos(work, max(args.rounds, 3))
        if "pack" in parts:
            pack_cost(work, 200, max(args.rounds, 3))
        if "status" in parts:
            small = max(1, args.registry // 10)
            st = status_with_registry([0, small, args.registry], work, peaks)
            (t0, c0, s0), (t1, c1, s1), (t2, c2, s2) = st[0], st[small], st[args.registry]
            cmd = ("GET /api/status after /api/start over an archive of N archive-named empty "
                   ".pdf files (median wall; program CPU over 400 requests, from the scheduler's count)")
            rows.append(("status wall time, %d numbers / empty" % args.registry, t2 * 1e3,
                         t0 * 1e3, "ms", t2 / t0, "", cmd))
            rows.append(("status CPU time, %d numbers / empty" % args.registry, c2 * 1e3,
                         c0 * 1e3, "ms CPU", c2 / max(c0, 1e-9), "", cmd))
            rows.append(("status size, %d numbers / empty" % args.registry, s2, s0, "bytes",
                         s2 / s0, "", cmd))
            # Linear growth: each byte added costs the same, from 0 to 10% of the
            # registry and from 0 to all of it.
            # A cached answer is all transport, and moving bytes over the
            # loopback grows faster than linearly by itself (a body beyond
            # the socket buffers waits for the reader). So the plain answer
            # is set against a server of the same library handing out bodies
            # of the same sizes from memory: per added byte at the full
            # size, ours should cost what moving the bytes costs.
            peer = http_peer_timing(work, [s0, s2])
            for i, (label, a, b) in enumerate((("wall", (t2 - t0), (t1 - t0)),
                                               ("CPU", (c2 - c0), (c1 - c0)))):
                m2, m1 = a / (s2 - s0), b / (s1 - s0)
                rows.append(("status added %s time per added byte, %d vs %d numbers" % (
                    label, args.registry, small), m2 * 1e9, m1 * 1e9, "ns/byte",
                    m2 / m1 if m1 > 0 else float("nan"),
                    "<= 1.2 (linear)" if peer is None else "", cmd))
                if peer is None:
                    continue
                q2 = (peer[s2][i] - peer[s0][i]) / (s2 - s0)
                rows.append(("status added %s time per added byte / transport peer's, %d "
                             "numbers" % (label, args.registry), m2 * 1e9, q2 * 1e9, "ns/byte",
                             m2 / q2 if q2 > 0 else float("nan"), "<= 1.2",
                             "as above, against bench/http_peer.cpp (cpp-httplib) answering "
                             "%d and %d bytes from memory, asked alike" % (s2, s0)))
            # The same for answers built afresh after a change.
            (t0, c0, _), (t1, c1, _), (t2, c2, _) = (st[0, "changed"], st[small, "changed"],
                                                     st[args.registry, "changed"])
            cmd = ("POST /api/lang switching between en and zh, answered with the status "
                   "document, after /api/start as above")
            for label, a, b in (("wall", (t2 - t0), (t1 - t0)), ("CPU", (c2 - c0), (c1 - c0))):
                m2, m1 = a / (s2 - s0), b / (s1 - s0)
                rows.append(("status after a change, added %s time per added byte, %d vs %d" % (
                    label, args.registry, small), m2 * 1e9, m1 * 1e9, "ns/byte",
                    m2 / m1 if m1 > 0 else float("nan"), "<= 1.2 (linear)", cmd))
        if "rebuild" in parts:
            (dm, dx), (im, ix), scan, count = status_during_rebuild(args.registry, work, peaks)
            cmd = ("GET /api/status while POST /api/scan re-walks an archive of %d files back to "
                   "back (%d scans, median %.0f ms each), against GET /api/status with no scan"
                   % (args.registry, count, scan * 1e3))
            rows.append(("status wall time during a %d-file rebuild / idle, median"
                         % args.registry, dm * 1e3, im * 1e3, "ms", dm / im, "~1", cmd))
            rows.append(("status wall time during a %d-file rebuild / idle, slowest"
                         % args.registry, dx * 1e3, ix * 1e3, "ms", dx / ix, "~1", cmd))
        if "page" in parts:
            open_page_rows(args.registry, work, peaks)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print()
    print("%-62s %12s %12s %-8s %8s  %s" % ("measure", "ours", "peer", "unit", "ratio",
                                             "target"))
    for what, ours, peer, unit, ratio, target, _ in rows:
        print("%-62s %12.4g %12.4g %-8s %8.3g  %s" % (what, ours, peer, unit, ratio, target))
        sys.stdout.flush()
    if peaks:
        print("%-62s %12.1f" % ("peak VmHWM of the program over the run (MB)",
                                max(peaks) / 1024))
    print("\nratio = peer / ours for the extraction rows (higher is faster), "
          "extraction / end to end for the end-to-end rows (>= 0.5 means within 2x), "
          "100k / empty for the status rows, during / idle for the rebuild rows, "
          "100k / empty for the open page's poll, CPU / wall for the idle page, "
          "MB / the empty program's for the memory rows, "
          "code / extraction for the QR code cost rows, with / without codes for the QR end-to-end "
          "rows (2 s / wall for the absolute one), OFD / PDF for the OFD row, "
          "qpdf / pack for the pack's time and pack / inputs for its size, "
          "ours / tesseract for the OCR rows and with / without photos for the PDFs beside "
          "photos.")
    print("\ncommands:")
    for what, *_, cmd in rows:
        print("  %s: %s" % (what, cmd))


if __name__ == "__main__":
    main()
