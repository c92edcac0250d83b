"""Prints a workbook as openpyxl reads it, one fact a line, for the C++ tests.

Usage: read_workbook.py PATH

  sheet<TAB>NAME                            every sheet, in order
  cell<TAB>SHEET<TAB>A1<TAB>KIND<TAB>VALUE    every cell with a value; KIND is
                                            s (text), n (number), b (boolean)
                                            or f (formula)
  warning<TAB>TEXT                          a warning openpyxl gave on loading

Tabs, line feeds, carriage returns and backslashes in texts are written as
\\t, \\n, \\r and \\\\. Exits 2 with the exception on stderr when openpyxl
cannot load the file.
"""
import sys
import warnings

import openpyxl


def escape(text):
    return (str(text).replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\n", "\\n").replace("\r", "\\r"))


def kind_and_text(value):
    if isinstance(value, bool):
        return "b", "true" if value else "false"
    if isinstance(value, (int, float)):
        return "n", repr(value)
    if isinstance(value, str) and value.startswith("="):
        return "f", value
    return "s", value


def main():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            wb = openpyxl.load_workbook(sys.argv[1])
        except Exception as e:  # the failure itself is what the test wants
            print(f"{type(e).__name__}: {e}", file=sys.stderr)
            sys.exit(2)
    lines = []
    for w in caught:
        lines.append("warning\t" + escape(w.message))
    for ws in wb.worksheets:
        lines.append("sheet\t" + escape(ws.title))
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                kind, text = kind_and_text(c.value)
                lines.append("\t".join(["cell", escape(ws.title), c.coordinate, kind, escape(text)]))
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
