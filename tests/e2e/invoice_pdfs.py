"""Writes small Chinese VAT e-invoice PDFs fast, for load and crash runs.

Each file is a one-page PDF 1.4 with the predefined CJK font STSong-Light
(Type0 over a CIDFontType0 of the Adobe-GB1 collection, encoding
UniGB-UCS2-H), every line a text object with its string as UTF-16BE hex, and
a correct cross-reference table. Nothing is embedded, so a file is about
1.5 KB and thousands are written in well under a second.
"""

import hashlib
import os

SELLERS = [
    ("某某科技有限公司", "办公用品"),
    ("示例餐饮管理有限公司", "餐饮服务"),
    ("示例酒店管理有限公司", "住宿服务"),
    ("某某出行服务有限公司", "客运服务"),
]


def _hex(text):
    return "<" + text.encode("utf-16-be").hex().upper() + ">"


def invoice_lines(number, year, month, day, cents, seller=0):
    name, item = SELLERS[seller % len(SELLERS)]
    return [
        "电子发票（普通发票）",
        "发票号码：" + number,
        "开票日期：%04d年%02d月%02d日" % (year, month, day),
        "销售方名称：" + name,
        "项目名称：" + item,
        "价税合计（小写）￥%d.%02d" % (cents // 100, cents % 100),
    ]


def qr_image(text, scale=3):
    """An image XObject of the QR code of `text` (python3-qrcode's modules,
    4-module margin, `scale` pixels a module): 1 bit per pixel, Flate."""
    import zlib
    import qrcode
    q = qrcode.QRCode(border=4, box_size=1, error_correction=qrcode.constants.ERROR_CORRECT_M)
    q.add_data(text)
    q.make(fit=True)
    rows = []
    for row in q.get_matrix():
        bits = [not v for v in row for _ in range(scale)]  # 0 is black
        out = bytearray((len(bits) + 7) // 8)
        for i, b in enumerate(bits):
            if b:
                out[i // 8] |= 0x80 >> (i % 8)
        rows += [bytes(out)] * scale
    data = zlib.compress(b"".join(rows), 9)
    side = len(q.get_matrix()) * scale
    return (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
            b"/BitsPerComponent 1 /Filter /FlateDecode /Length %d >>\nstream\n" % (
                side, side, len(data)) + data + b"\nendstream")


def _content(lines):
    content = []
    y = 780
    for line in lines:
        content.append("BT /F1 12 Tf 50 %d Td %s Tj ET" % (y, _hex(line)))
        y -= 24
    return content


def pdf_bytes(lines, padding=0, qr=None, more_pages=()):
    """A PDF showing `lines` top to bottom on its first page; `padding` bytes
    of an unreferenced stream make a large file with the same text; `qr`, a
    text, adds its QR code top left as the invoice's own code is printed;
    `more_pages`, lists of lines, follow as further pages."""
    content = _content(lines)
    xobjects = b""
    if qr is not None:
        content.append("q 72 0 0 72 20 760 cm /QR Do Q")
        xobjects = b" /XObject << /QR 8 0 R >>"
    stream = "\n".join(content).encode("ascii")
    # Further pages come after the first page's objects: two objects each.
    first_extra = 8 + (qr is not None) + (padding > 0)
    kids = b" ".join(b"%d 0 R" % n for n in
                     [3] + [first_extra + 2 * i for i in range(len(more_pages))])
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, 1 + len(more_pages)),
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Resources << /Font << /F1 5 0 R >>%s >> /Contents 4 0 R >>" % xobjects,
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light "
        b"/Encoding /UniGB-UCS2-H /DescendantFonts [6 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> "
        b"/FontDescriptor 7 0 R /DW 1000 >>",
        b"<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 "
        b"/FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 "
        b"/CapHeight 880 /StemV 93 >>",
    ]
    if qr is not None:
        objects.append(qr_image(qr))
    if padding:
        objects.append(b"<< /Length %d >>\nstream\n" % padding + b"\0" * padding +
                       b"\nendstream")
    for page_lines in more_pages:
        page_stream = "\n".join(_content(page_lines)).encode("ascii")
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                       b"/Resources << /Font << /F1 5 0 R >> >> /Contents %d 0 R >>" % (
                           len(objects) + 2))
        objects.append(b"<< /Length %d >>\nstream\n" % len(page_stream) + page_stream +
                       b"\nendstream")
    return serialize_pdf(objects, header=b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")


def serialize_pdf(objects, header=b"%PDF-1.4\n"):
    """Numbers `objects` from 1 (the first is the catalog) and writes them
    with a correct cross-reference table and the %%EOF marker."""
    out = bytearray(header)
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


class Invoice:
    """One generated file: its name, number, month, amount and content hash."""

    def __init__(self, serial, number, year, month, day, cents, seller, padding=0, qr=False,
                 lines=None, more_pages=()):
        self.serial = serial
        self.number = number
        self.year_month = "%04d-%02d" % (year, month)
        self.cents = cents
        self.name = "inv_%06d.pdf" % serial
        # The code's amount is the one before tax: the total less 6%.
        code = ("01,31,,%s,%.2f,%04d%02d%02d,,3A7C" % (number, cents / 106.0, year, month, day)
                if qr else None)
        if lines is None:
            lines = invoice_lines(number, year, month, day, cents, seller)
        self.data = pdf_bytes(lines, padding, code, more_pages)
        self.sha = hashlib.sha1(self.data).hexdigest()

    def write(self, folder):
        path = os.path.join(folder, self.name)
        with open(path, "wb") as f:
            f.write(self.data)
        return path


def number_for(run, serial):
    """A 20-digit invoice number unique per (run, serial)."""
    return "24%06d%012d" % (run % 1000000, serial)


def make_invoices(count, first_serial=0, run=1, months=6, duplicate_every=0, rng=None,
                  qr=False):
    """`count` invoices spread over `months` months of 2024. With
    `duplicate_every` > 0, every such file repeats the number of an earlier
    file of the set (a different file with a known number). With `qr`, each
    carries its own QR code (needs python3-qrcode)."""
    result = []
    for k in range(count):
        serial = first_serial + k
        if duplicate_every and k and k % duplicate_every == 0:
            prev = result[rng.randrange(len(result))] if rng else result[k // 2]
            number = prev.number
        else:
            number = number_for(run, serial)
        month = 1 + serial % months
        day = 1 + serial % 28
        cents = 100 + (serial * 7919) % 99900
        result.append(Invoice(serial, number, 2024, month, day, cents, serial, qr=qr))
    return result


if __name__ == "__main__":
    import sys
    folder = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    os.makedirs(folder, exist_ok=True)
    for inv in make_invoices(n):
        inv.write(folder)
