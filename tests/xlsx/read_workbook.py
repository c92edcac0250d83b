"""Prints a workbook as openpyxl reads it, one fact a line, for the C++ tests.

Usage: read_workbook.py PATH

  sheet<TAB>NAME                            every sheet, in order
  cell<TAB>SHEET<TAB>A1<TAB>KIND<TAB>VALUE    every cell with a value; KIND is
                                            s (text), n (number), b (boolean)
                                            or f (formula)
  warning<TAB>TEXT                          a warning openpyxl gave on loading
  width<TAB>SHEET<TAB>COLUMN<TAB>WIDTH          every column given a width
  freeze<TAB>SHEET<TAB>A2                     the top-left cell of the scrolling
                                            part, when panes are frozen
  filter<TAB>SHEET<TAB>REF                    the range of the sheet's filter
  style<TAB>SHEET<TAB>A1<TAB>BOLD<TAB>FORMAT    every cell with a value: 1 when
                                            its font is bold, else 0, and its
                                            number format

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
        for key, dim in sorted(ws.column_dimensions.items()):
            if dim.customWidth:
                lines.append("\t".join(["width", escape(ws.title), key, repr(dim.width)]))
        if ws.freeze_panes:
            lines.append("\t".join(["freeze", escape(ws.title), ws.freeze_panes]))
        if ws.auto_filter.ref:
            lines.append("\t".join(["filter", escape(ws.title), ws.auto_filter.ref]))
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                kind, text = kind_and_text(c.value)
                lines.append("\t".join(["cell", escape(ws.title), c.coordinate, kind, escape(text)]))
                lines.append("\t".join(["style", escape(ws.title), c.coordinate,
                                        "1" if c.font.b else "0", escape(c.number_format)]))
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
