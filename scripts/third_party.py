#!/usr/bin/python3
"""THIRD-PARTY.txt: the libraries the Windows program links and the data
files its zip ships, each with its version and licence texts, made from what
scripts/build_windows.sh built.

  scripts/third_party.py --prefix PREFIX >THIRD-PARTY.txt
      PREFIX is the library build (scripts/build_windows.sh --deps-only
      prints it). For each source package in build_windows.sh's `packages`
      it takes the licence files the build kept (PREFIX/licences/<package>:
      Debian's copyright record and the upstream licence and notice files);
      for each Debian binary package in `linked_binary_packages` and
      `shipped_data_packages`, the installed package's copyright record.
  scripts/third_party.py --check [THIRD-PARTY.txt]
      Exit status 1, with the difference, when the file's list of libraries
      and data is not the list build_windows.sh builds, links and ships.

A library is added by adding its package to one of the three lists in
build_windows.sh (and, for a readable name and the licence it is used
under, to NAMES and LICENCES below; otherwise the package name and the
licence of Debian's "Files: *" stanza are shown); then the file is made
again and the check passes.
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_SCRIPT = os.path.join(ROOT, "scripts", "build_windows.sh")

# Readable names of Debian packages; others are shown by package name.
NAMES = {
    "nlohmann-json3": "nlohmann-json",
    "libjpeg-turbo": "libjpeg-turbo",
    "re2": "RE2",
    "libzip": "libzip",
    "pugixml": "pugixml",
    "cpp-httplib": "cpp-httplib",
    "qpdf": "QPDF",
    "tiff": "libtiff",
    "zbar": "zbar (libzbar-0.dll)",
    "libpng1.6": "libpng",
    "leptonlib": "Leptonica",
    "tesseract": "Tesseract",
    "tesseract-ocr-chi-sim": "Tesseract model chi_sim (tessdata/chi_sim.traineddata)",
    "tesseract-ocr-eng": "Tesseract model eng (tessdata/eng.traineddata)",
    "tesseract-ocr-osd": "Tesseract model osd (tessdata/osd.traineddata)",
    "libz-mingw-w64-dev": "zlib",
    "gcc-mingw-w64-x86-64-posix": "GCC runtime library (libgcc)",
    "g++-mingw-w64-x86-64-posix": "GNU C++ library (libstdc++)",
    "mingw-w64-x86-64-dev": "mingw-w64 runtime (C start-up code, winpthreads)",
}

# The licence each library is used under, as its upstream states it (the
# texts that follow in the file are the authority; Debian's records also
# name the licences of files not linked, such as build scripts).
LICENCES = {
    "nlohmann-json3": "MIT",
    "libjpeg-turbo": "IJG, BSD-3-Clause, Zlib",
    "re2": "BSD-3-Clause",
    "libzip": "BSD-3-Clause",
    "pugixml": "MIT",
    "cpp-httplib": "MIT",
    "qpdf": "Apache-2.0 (NOTICE included)",
    "tiff": "libtiff (BSD-like)",
    "zbar": "LGPL-2.1-or-later (a separate DLL; see README.txt and zbar-source)",
    "libpng1.6": "libpng-2.0 (PNG Reference Library License version 2)",
    "leptonlib": "BSD-2-Clause (Leptonica's licence)",
    "tesseract": "Apache-2.0",
    "tesseract-ocr-chi-sim": "Apache-2.0",
    "tesseract-ocr-eng": "Apache-2.0",
    "tesseract-ocr-osd": "Apache-2.0",
    "libz-mingw-w64-dev": "Zlib",
    "gcc-mingw-w64-x86-64-posix": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "g++-mingw-w64-x86-64-posix": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "mingw-w64-x86-64-dev": "ZPL-2.1 (C runtime), MIT (winpthreads), public domain parts",
}

RULE = "=" * 78
ENTRY = re.compile(r"^(?:Library|Data): .* \[Debian (?:source|binary) package (\S+) ([^\]]+)\]$")


def build_lists():
    """(source packages, linked binary packages, shipped data packages) as
    build_windows.sh lists them."""
    with open(BUILD_SCRIPT, encoding="utf-8") as f:
        text = f.read()

    def array(name):
        m = re.search(r"^%s=\(([^)]*)\)" % name, text, re.M)
        if not m:
            sys.exit("third_party: no %s=(...) in %s" % (name, BUILD_SCRIPT))
        return m.group(1).split()

    return array("packages"), array("linked_binary_packages"), array("shipped_data_packages")


def main_licence(copyright_text):
    """The licence of the "Files: *" stanza of a machine-readable Debian
    copyright file, or ""."""
    m = re.search(r"^Files: \*\n(?:[A-Z][\w-]*:.*\n(?:[ \t].*\n)*)*?License: *(.+)$",
                  copyright_text, re.M)
    return m.group(1).strip() if m else ""


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def source_entry(prefix, package, versions):
    folder = os.path.join(prefix, "licences", package)
    if not os.path.isdir(folder):
        sys.exit("third_party: %s has no licence files (build it with build_windows.sh)" %
                 folder)
    files = sorted(f for f in os.listdir(folder) if f != "debian-copyright")
    texts = [(name, read(os.path.join(folder, name))) for name in files]
    texts.append(("debian/copyright", read(os.path.join(folder, "debian-copyright"))))
    return ("Library", "source", package, versions[package], texts)


def binary_entry(package, what="Library"):
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                             capture_output=True, text=True).stdout
    path = "/usr/share/doc/%s/copyright" % package
    return (what, "binary", package, version, [("debian/copyright", read(path))])


def compose(prefix):
    sources, binaries, data = build_lists()
    versions = {}
    for line in read(os.path.join(prefix, "versions.txt")).splitlines():
        parts = line.split()
        if len(parts) == 2:
            versions[parts[0]] = parts[1]
    entries = [source_entry(prefix, p, versions) for p in sources]
    entries += [binary_entry(p) for p in binaries]
    entries += [binary_entry(p, "Data") for p in data]

    out = ["Tallybox for Windows: third-party software", "=" * 42, "",
           "tallybox.exe and libzbar-0.dll contain the libraries below, built from",
           "Debian's packages, and the folder tessdata holds the OCR models below,",
           "taken from Debian's packages. Each is listed with its version and",
           "licences, followed by its licence texts: the upstream licence and notice",
           "files and Debian's copyright record of the package. Tallybox itself is",
           "under the Apache License 2.0 (LICENSE.txt).", ""]
    seen = {}
    headers = []
    bodies = []
    for what, kind, package, version, texts in entries:
        licence = LICENCES.get(package) or main_licence(texts[-1][1]) or "see the texts below"
        name = NAMES.get(package, package)
        header = "%s: %s [Debian %s package %s %s]" % (what, name, kind, package, version)
        headers.append("  %s %s: %s" % (name, version, licence))
        body = ["", RULE, header, "Licence: " + licence, RULE]
        for text_name, text in texts:
            body += ["", "----- %s -----" % text_name, ""]
            if text in seen:
                body.append("(the same text as %s of %s above)" % seen[text])
            else:
                seen[text] = (text_name, name)
                body.append(text.rstrip("\n"))
        bodies += body
    return "\n".join(out + ["Contents:"] + headers + bodies) + "\n"


def check(path):
    sources, binaries, data = build_lists()
    want = ([("source", p) for p in sources] + [("binary", p) for p in binaries] +
            [("binary", p) for p in data])
    got = []
    for line in read(path).splitlines():
        m = ENTRY.match(line)
        if m:
            kind = "source" if "source package" in line else "binary"
            got.append((kind, m.group(1)))
    if got == want:
        return 0
    print("third_party: %s lists %s" % (os.path.relpath(path, ROOT), got), file=sys.stderr)
    print("but %s builds and links %s" % (os.path.relpath(BUILD_SCRIPT, ROOT), want),
          file=sys.stderr)
    print("make it again: scripts/third_party.py --prefix PREFIX >THIRD-PARTY.txt",
          file=sys.stderr)
    return 1


def main():
    ap = argparse.ArgumentParser()
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument("--prefix", help="the Windows library build to describe")
    group.add_argument("--check", nargs="?", const=os.path.join(ROOT, "THIRD-PARTY.txt"),
                       help="compare THIRD-PARTY.txt's libraries with build_windows.sh")
    args = ap.parse_args()
    if args.check:
        sys.exit(check(args.check))
    sys.stdout.write(compose(args.prefix))


if __name__ == "__main__":
    main()
