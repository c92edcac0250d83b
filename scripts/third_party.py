#!/usr/bin/python3
"""THIRD-PARTY.txt: the libraries the Windows program links, each with its
version and licence texts, made from what scripts/build_windows.sh built.

  scripts/third_party.py --prefix PREFIX >THIRD-PARTY.txt
      PREFIX is the library build (scripts/build_windows.sh --deps-only
      prints it). For each source package in build_windows.sh's `packages`
      it takes the licence files the build kept (PREFIX/licences/<package>:
      Debian's copyright record and the upstream licence and notice files);
      for each Debian binary package in `linked_binary_packages`, the
      installed package's copyright record.
  scripts/third_party.py --check [THIRD-PARTY.txt]
      Exit status 1, with the difference, when the file's list of libraries
      is not the list build_windows.sh builds and links.

A library is added by adding its package to one of the two lists in
build_windows.sh (and, for a readable name, to NAMES below); then the
file is made again and the check passes.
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
    "libz-mingw-w64-dev": "zlib",
    "gcc-mingw-w64-x86-64-posix": "GCC runtime library (libgcc)",
    "g++-mingw-w64-x86-64-posix": "GNU C++ library (libstdc++)",
    "mingw-w64-x86-64-dev": "mingw-w64 runtime (C start-up code, winpthreads)",
}

RULE = "=" * 78
ENTRY = re.compile(r"^Library: .* \[Debian (?:source|binary) package (\S+) ([^\]]+)\]$")


def build_lists():
    """(source packages, binary packages) as build_windows.sh lists them."""
    with open(BUILD_SCRIPT, encoding="utf-8") as f:
        text = f.read()

    def array(name):
        m = re.search(r"^%s=\(([^)]*)\)" % name, text, re.M)
        if not m:
            sys.exit("third_party: no %s=(...) in %s" % (name, BUILD_SCRIPT))
        return m.group(1).split()

    return array("packages"), array("linked_binary_packages")


def licence_names(copyright_text):
    """The licences a machine-readable Debian copyright file names."""
    names = []
    for m in re.finditer(r"^License: *(.+)$", copyright_text, re.M):
        for name in re.split(r"\s+(?:or|and)\s+|,\s*", m.group(1).strip()):
            if name and name not in names:
                names.append(name)
    return names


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
    return ("source", package, versions[package], texts)


def binary_entry(package):
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                             capture_output=True, text=True).stdout
    path = "/usr/share/doc/%s/copyright" % package
    return ("binary", package, version, [("debian/copyright", read(path))])


def compose(prefix):
    sources, binaries = build_lists()
    versions = {}
    for line in read(os.path.join(prefix, "versions.txt")).splitlines():
        parts = line.split()
        if len(parts) == 2:
            versions[parts[0]] = parts[1]
    entries = [source_entry(prefix, p, versions) for p in sources]
    entries += [binary_entry(p) for p in binaries]

    out = ["Tallybox for Windows: third-party software", "=" * 42, "",
           "tallybox.exe and libzbar-0.dll contain the libraries below, built from",
           "Debian's packages. Each is listed with its version and licences, followed",
           "by its licence texts: the upstream licence and notice files and Debian's",
           "copyright record of the package. Tallybox itself is under the Apache",
           "License 2.0 (LICENSE.txt).", ""]
    seen = {}
    headers = []
    bodies = []
    for kind, package, version, texts in entries:
        licences = []
        for _, text in texts:
            for name in licence_names(text):
                if name not in licences:
                    licences.append(name)
        header = "Library: %s [Debian %s package %s %s]" % (NAMES.get(package, package), kind,
                                                             package, version)
        headers.append("  %s %s: %s" % (NAMES.get(package, package), version,
                                        ", ".join(licences) or "see its texts"))
        body = ["", RULE, header, "Licences: " + (", ".join(licences) or "see the texts below"),
                RULE]
        for name, text in texts:
            body += ["", "----- %s -----" % name, ""]
            if text in seen:
                body.append("(the same text as %s of %s above)" % seen[text])
            else:
                seen[text] = (name, NAMES.get(package, package))
                body.append(text.rstrip("\n"))
        bodies += body
    return "\n".join(out + ["Contents:"] + headers + bodies) + "\n"


def check(path):
    sources, binaries = build_lists()
    want = [("source", p) for p in sources] + [("binary", p) for p in binaries]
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
