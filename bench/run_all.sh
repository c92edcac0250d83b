#!/bin/bash
# The overall benchmark, one table of ratios (see bench/run_all.py):
#   bench/run_all.sh [--build build] [--invoices 1000] [--registry 100000]
# Needs poppler-utils, mupdf-tools, python3-openpyxl, qpdf (the print pack's
# peer), python3-brotli (to read answers compressed as a browser asks) and
# (for the in-process peer) libpoppler-cpp-dev.
exec /usr/bin/python3 "$(dirname "$0")/run_all.py" "$@"
