"""Writes the hand-made seed inputs under seeds/ (run by hand; outputs are
committed). The fixture corpus in tests/fixtures is added at run time."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import invoice_pdfs  # noqa: E402


def write(sub, name, data):
    path = os.path.join(HERE, "seeds", sub, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def simple_pdf(objects):
    return invoice_pdfs.serialize_pdf(objects)


def stream(data):
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


lines = invoice_pdfs.invoice_lines("24112000000012345678", 2024, 5, 3, 10600, 1)
write("pdf_extract", "stsong_invoice.pdf", invoice_pdfs.pdf_bytes(lines))

# Simple fonts: Differences, TJ with kerning, T*, ' and ", a ToUnicode map,
# two content streams and a Form XObject.
tounicode = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
             b"/CMapName /Seed def 1 begincodespacerange <00> <FF> endcodespacerange\n"
             b"2 beginbfchar <41> <53D1> <42> <7968> endbfchar\n"
             b"1 beginbfrange <30> <39> <0030> endbfrange\n"
             b"endcmap CMapName currentdict /CMap defineresource pop end end")
content1 = (b"BT /F1 10 Tf 12 TL 50 700 Td [(In) -250 (voice)] TJ T* (Total) Tj "
            b"(next) ' 1 2 (word) \" ET")
content2 = b"q 1 0 0 1 0 0 cm /X1 Do Q BT /F2 10 Tf 50 600 Td (AB0123456789) Tj ET"
form = b"BT /F1 9 Tf 10 10 Td <e9f0> Tj ET"
objs = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
    b"<< /F1 6 0 R /F2 7 0 R >> /XObject << /X1 9 0 R >> >> /Contents [4 0 R 5 0 R] >>",
    stream(content1),
    stream(content2),
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
    b"/BaseEncoding /WinAnsiEncoding /Differences [233 /eacute /yen] >> >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Custom /FirstChar 32 /LastChar 126 "
    b"/Widths [] /ToUnicode 8 0 R >>",
    stream(tounicode),
    b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 6 0 R >> >> "
    b"/Length %d >>\nstream\n" % len(form) + form + b"\nendstream",
]
write("pdf_extract", "simple_fonts.pdf", simple_pdf(objs))

write("invoice_text", "worked_example.txt",
      "电子发票（普通发票）\n发票号码：24112000000012345678\n开票日期：2024年05月03日\n"
      "购买方名称：示例科技有限公司\n销售方名称：示例餐饮管理有限公司\n项目名称：餐饮服务\n"
      "金额 ¥100.00 税额 ¥6.00\n价税合计（小写）¥106.00\n")
write("invoice_text", "english.txt",
      "INVOICE\r\nDate: 2024-06-18\r\nHotel stay 1 night\r\nTotal ￥58.50\r\n")
write("invoice_text", "party_blocks.txt",
      "购 销\n买 名称：成都市锦江区蓝海文化传播有限公司 售 名称：北京市海淀区中关村科技园区智慧云数据服\n"
      "方 方 务有限公司\n统一社会信用代码/纳税人识别号：9151 统一社会信用代码/纳税人识别号：9111\n"
      "销 名 称 : 王建国 备 代开企业名称:王建国\r\n售\n购 买 方 名\u3000称 ： \n")
write("invoice_text", "odd.txt", "发票号码\t１２３ 2024年13月45日 -¥50.00 ¥12.345 ACME Co., Ltd. 有限公司\xff")

write("request", "start.json",
      '{"watchDir":"/home/u/Downloads","outputDir":"/home/u/Documents/A","lang":"en"}')
write("request", "case.json", '{"WATCHDIR":"x","Lang":5,"outputdir":null} trailing')
write("request", "nested.json", '[{"lang":"zh"},{"a":[1,2.5e300,"\\u00e9\\ud83d\\ude00"]}]')

import io  # noqa: E402
import openpyxl  # noqa: E402

book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Sheet1"
sheet.append(["归档时间", "开票日期", "发票号码", "销售方名称", "智能分类", "价税合计(元)", "归档路径"])
sheet.append(["2024-05-03 10:00:00", "2024-05-03", "24112000000012345678", "示例餐饮管理有限公司",
              "餐饮招待", 106, "/a/2024-05/餐饮招待/x.pdf"])
sheet["C40"] = "note"
buf = io.BytesIO()
book.save(buf)
write("workbook", "openpyxl_ledger.xlsx", buf.getvalue())

# The worksheet target takes the XML parts themselves, separated by
# "\n====\n": sheet, workbook, workbook relationships, shared strings.
import glob  # noqa: E402
import zipfile  # noqa: E402

WORKBOOK_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
    'package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
    'officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship '
    'Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
sources = sorted(glob.glob(os.path.join(HERE, "..", "xlsx", "fixtures", "*.xlsx")))
sources.append(os.path.join(HERE, "seeds", "workbook", "openpyxl_ledger.xlsx"))
for src in sources:
    with zipfile.ZipFile(src) as z:
        names = z.namelist()
        # The package holds only these parts, so the relationships name
        # only them (sheet rId1, shared strings rId2).
        parts = [z.read("xl/worksheets/sheet1.xml").decode("utf-8"),
                 z.read("xl/workbook.xml").decode("utf-8"), WORKBOOK_RELS]
        if "xl/sharedStrings.xml" in names:
            parts.append(z.read("xl/sharedStrings.xml").decode("utf-8"))
    base = os.path.splitext(os.path.basename(src))[0]
    write("worksheet_xml", base + ".txt", "\n====\n".join(parts))


def font_seeds():
    """Small font programs for the font_program target: a TrueType subset of
    WenQuanYi Zen Hei with its cmap, one with glyph names only, and a
    name-keyed CFF font, bare and in an OpenType wrapper."""
    import io
    from fontTools import subset
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    from fontTools.ttLib import TTFont

    for name, names_only in (("wqy_cmap.ttf", False), ("wqy_post_names.ttf", True)):
        opts = subset.Options()
        opts.drop_tables += ["EBDT", "EBLC", "EBSC", "gasp", "prep", "fpgm", "cvt ", "BDF ",
                             "FFTM"]
        opts.hinting = False
        opts.name_IDs = []
        opts.glyph_names = names_only
        font = TTFont("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", fontNumber=0,
                      recalcTimestamp=False)
        sub = subset.Subsetter(opts)
        sub.populate(text="年月日¥1")
        sub.subset(font)
        if names_only:
            del font["cmap"]
        buf = io.BytesIO()
        font.save(buf)
        write("font_program", name, buf.getvalue())

    names = [".notdef", "uni5E74", "uni6708", "u2000B", "yen"]
    pen = T2CharStringPen(500, None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 100))
    pen.lineTo((100, 0))
    pen.closePath()
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x5E74: "uni5E74", 0x6708: "uni6708", 0x2000B: "u2000B",
                          0xA5: "yen"})
    fb.setupCFF("Seed", {"FullName": "Seed"}, {n: pen.getCharString() for n in names}, {})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    buf = io.BytesIO()
    fb.save(buf)
    write("font_program", "seed_cff.otf", buf.getvalue())
    buf = io.BytesIO()
    fb.font["CFF "].cff.compile(buf, fb.font)
    write("font_program", "seed_bare.cff", buf.getvalue())


font_seeds()
# The image target: a header (width+1 and height+1 as 16-bit words, a bits
# index into 1 2 4 8 16 3, colour and palette base as ColourKind numbers,
# two bytes summed to hival, a Decode count and its bytes, a 16-bit palette
# length and the palette), then the samples.
import struct  # noqa: E402


def image_seed(width, height, bits_index, colour, samples, base=0, hival=(0, 0), decode=(),
               palette=b""):
    head = struct.pack(">HHBBBBBB", width + 1, height + 1, bits_index, colour, base, hival[0],
                       hival[1], len(decode)) + bytes(decode)
    return head + struct.pack(">H", len(palette)) + palette + samples


code_rows = bytes([0b11111110, 0b10000010] * 12)  # 1-bit rows of 9 samples
write("image_bitmap", "grey_1bit.bin", image_seed(9, 12, 0, 0, code_rows))
write("image_bitmap", "grey_1bit_decode.bin", image_seed(9, 12, 0, 0, code_rows,
                                                         decode=(192, 128)))
write("image_bitmap", "rgb_8bit.bin", image_seed(4, 4, 3, 1, bytes(range(48))))
write("image_bitmap", "cmyk_16bit.bin", image_seed(2, 2, 4, 2, bytes(range(32))))
write("image_bitmap", "indexed_2bit.bin", image_seed(
    8, 2, 1, 4, bytes([0x1B, 0xE4, 0x1B, 0xE4]), base=1, hival=(3, 0),
    palette=bytes([255, 255, 255, 0, 0, 0, 200, 30, 30, 20, 20, 20])))
write("image_bitmap", "stencil.bin", image_seed(16, 2, 0, 5, bytes([0xF0, 0x0F, 0xAA, 0x55])))

def ccitt_seeds():
    """CCITT fax data as Pillow's libtiff writes it (Group 4 and Group 3),
    behind the fuzz target's header: K, columns, rows, flags."""
    import struct
    from PIL import Image
    img = Image.new("1", (40, 24), 1)
    for y in range(24):
        for x in range(40):
            if (x // (2 + y % 5)) % 2 or 10 < x < 10 + y:
                img.putpixel((x, y), 0)
    for name, compression, k in (("group4.bin", "group4", -1), ("group3.bin", "group3", 0)):
        buf = io.BytesIO()
        img.save(buf, "TIFF", compression=compression)
        tiff = Image.open(io.BytesIO(buf.getvalue()))
        (offset,), (length,) = tiff.tag_v2[273], tiff.tag_v2[279]
        header = struct.pack(">bHHB", k, 41, 24, 0)
        write("ccitt_fax", name, header + buf.getvalue()[offset:offset + length])


ccitt_seeds()

# OFD packages stored uncompressed, so mutations reach the XML parts, and
# e-invoice XML in both forms, from the OFD fixture script's builders.
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
import make_ofd_fixtures as ofd_fixtures  # noqa: E402


def stored_zip(parts):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for name, data in parts:
            z.writestr(zipfile.ZipInfo(name, ofd_fixtures.STAMP),
                       data if isinstance(data, bytes) else data.encode("utf-8"))
    return buf.getvalue()


inv = ofd_fixtures.INVOICES["ofd_custom_tags"]
write("ofd_document", "tags_template.ofd",
      stored_zip(ofd_fixtures.ofd_invoice(inv, template=True, tags=True,
                                          custom=[("发票号码", inv["number"])])))
inv = ofd_fixtures.INVOICES["ofd_attached_xml"]
write("ofd_document", "attached_xml.ofd", stored_zip(ofd_fixtures.ofd_invoice(inv, attach=True)))
write("invoice_xml", "digital.xml", ofd_fixtures.digital_xml(ofd_fixtures.DIGITAL_XML))
write("invoice_xml", "older.xml", ofd_fixtures.older_xml(ofd_fixtures.OLDER_XML))

# A small deflated package whose pages name one template many times and
# share one page part: the text it asks for is far larger than its bytes.
def fan_out_ofd():
    ns = "xmlns:ofd='http://www.ofdspec.org/2016'"
    codes = "".join("<ofd:TextObject ID='%d' Boundary='0 0 10 5' Size='3'><ofd:TextCode X='0' "
                    "Y='3'>T</ofd:TextCode></ofd:TextObject>" % (100 + i) for i in range(200))
    tpl = "<ofd:Page %s><ofd:Content><ofd:Layer>%s</ofd:Layer></ofd:Content></ofd:Page>" % (ns, codes)
    page = "<ofd:Page %s>%s<ofd:Content/></ofd:Page>" % (ns, "<ofd:Template TemplateID='1'/>" * 2000)
    doc = ("<ofd:Document %s><ofd:CommonData><ofd:TemplatePage ID='1' BaseLoc='T.xml'/>"
           "</ofd:CommonData><ofd:Pages>%s</ofd:Pages></ofd:Document>"
           % (ns, "<ofd:Page ID='2' BaseLoc='P.xml'/>" * 500))
    root = ("<ofd:OFD %s><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
            "</ofd:DocBody></ofd:OFD>" % ns)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("OFD.xml", root), ("Doc_0/Document.xml", doc), ("Doc_0/T.xml", tpl),
                           ("Doc_0/P.xml", page)]:
            z.writestr(zipfile.ZipInfo(name, ofd_fixtures.STAMP), data.encode("utf-8"),
                       zipfile.ZIP_DEFLATED)
    return buf.getvalue()


write("ofd_document", "template_fan_out.ofd", fan_out_ofd())
