#include "pdf/extract.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf/page_images.h"
#include "test_pdf.h"

namespace tallybox::pdf {
namespace {

using testing::onePagePDF;
using testing::pagesPDF;
using testing::PDFBuilder;
using testing::ref;
using testing::writeTestFile;

std::string contentText(const std::string& name, const std::string& pdf) {
  auto r = extractPDFText(writeTestFile(name, pdf));
  EXPECT_TRUE(r.ok()) << name << ": " << r.error();
  return r.ok() ? r.value() : "<error>";
}

std::string errorOf(const std::string& path) {
  auto r = extractPDFText(path);
  EXPECT_FALSE(r.ok()) << path;
  return r.ok() ? "<no error>" : r.error();
}

// A page whose resources name the font /F1 (Helvetica) and the given
// form XObjects; `forms` are (name, body-with-length-left-out) pairs made by
// the caller through the builder.
std::string pageWithXObjects(PDFBuilder& b, int catalog, int tree, const std::string& content,
                             const std::string& xobjects) {
  int font = b.add(testing::kHelvetica);
  int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /Contents " +
                   ref(b.addStream(content)) + " /Resources << /Font << /F1 " + ref(font) +
                   " /F2 " + ref(font) + " >> /XObject << " + xobjects + " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 /MediaBox [0 0 595 842] >>");
  return b.build(catalog);
}

std::string form(const std::string& extra) {
  return "/Type /XObject /Subtype /Form /BBox [0 0 595 842] " + extra;
}

struct TextCase {
  const char* name;
  std::vector<std::vector<std::string>> pages;
  std::string want;
};

TEST(ExtractPDFText, ContentOrderRules) {
  const TextCase cases[] = {
      {"simple", {{"BT /F1 12 Tf 72 700 Td (Hello) Tj ET"}}, "\nHello"},
      // Operands in one stream, their operator in the next.
      {"split_streams", {{"BT /F1 12 Tf 72 700 Td (Hello)", "Tj ( World) Tj ET"}}, "\nHello World"},
      {"t_star", {{"BT /F1 12 Tf 14 TL 72 700 Td (a) Tj T* (b) Tj ET"}}, "\na\nb"},
      // ' and " perform a T*, so they start a line as T* does.
      {"quote_ops", {{"BT /F1 12 Tf 14 TL (a) Tj (b) ' 1 2 (c) \" ET"}}, "\na\nb\nc"},
      // No space for TJ offsets, nor between separately shown strings.
      {"tj_array", {{"BT /F1 12 Tf [(A) -500 (B) 120 (C)] TJ (D) Tj ET"}}, "\nABCD"},
      {"two_text_objects", {{"BT /F1 9 Tf (x) Tj ET BT /F1 9 Tf (y) Tj ET"}}, "\nx\ny"},
      {"three_pages",
       {{"BT /F1 12 Tf (One) Tj ET"}, {"BT /F1 12 Tf (Two) Tj ET"}, {"BT /F1 12 Tf (Three) Tj ET"}},
       "\nOne\nTwo\nThree"},
      {"empty_page", {{""}}, ""},
      {"empty_middle_page",
       {{"BT /F1 12 Tf (a) Tj ET"}, {""}, {"BT /F1 12 Tf (b) Tj ET"}},
       "\na\nb"},
      {"string_escapes",
       {{"BT /F1 12 Tf (a\\(b\\)c\\\\d\\101\\60x\\q(nested)) Tj <48 65 6c6C6f> Tj <414> Tj ET"}},
       "\na(b)c\\dA0xq(nested)HelloA@"},
      {"winansi_bytes",
       {{"BT /F1 12 Tf (caf\\351 \\200 5) Tj ET"}},
       "\ncaf\xC3\xA9 \xE2\x82\xAC 5"},
      // Unknown operators, stray brackets and comments are skipped.
      {"garbage",
       {{"foo 1 2 bar ] >> } % BT (no) Tj\n BT /F1 12 Tf (x) Tj ET zz [(y)] TJ"}},
       "\nxy"},
      {"no_font_selected", {{"BT (raw) Tj /Missing 10 Tf (more) Tj ET"}}, "\nrawmore"},
      // Binary data of an inline image that happens to hold EI and operators.
      {"inline_image",
       {{std::string("q BI /W 4 /H 1 /BPC 8 /CS /G ID \x01\xFF"
                     "EI\x02 (no) Tj EI Q "
                     "BT /F1 12 Tf (after) Tj ET")}},
       "\nafter"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(contentText(std::string(c.name) + ".pdf", pagesPDF(c.pages)), c.want) << c.name;
  }
}

TEST(ExtractPDFText, DifferencesEncoding) {
  std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
      "/BaseEncoding /WinAnsiEncoding /Differences [65 /yen /Euro 97 /uni4E2D /u1F600] >> >>";
  EXPECT_EQ(contentText("differences.pdf", pagesPDF({{"BT /F1 10 Tf (ABab) Tj ET"}}, "", font)),
            "\n\xC2\xA5\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(ExtractPDFText, FontDictionaryWrittenInline) {
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int page =
      b.add("<< /Type /Page /Parent " + ref(tree) + " /Contents " +
            ref(b.addStream("BT /F1 9 Tf (caf\\351) Tj /F2 9 Tf (x) Tj /F1 9 Tf (\\200) Tj ET")) +
            " /Resources << /Font << /F1 " + testing::kHelvetica + " /F2 " + testing::kHelvetica +
            " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  EXPECT_EQ(contentText("inline_font.pdf", b.build(catalog)), "\ncaf\xC3\xA9x\xE2\x82\xAC");
}

TEST(ExtractPDFText, LongStringOfMixedLengthCodes) {
  // GBK-EUC-H has one- and two-byte codes; after one "A" every two-byte code
  // starts at an odd offset, so one straddles each 4096-byte slice.
  std::string font =
      "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /GBK-EUC-H "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> >>] >>";
  std::string hex = "41";
  std::string want = "\nA";
  for (int i = 0; i < 5000; ++i) {
    hex += "B7A2";
    want += "\xE5\x8F\x91";  // 发
  }
  EXPECT_EQ(
      contentText("long_string.pdf", pagesPDF({{"BT /F1 9 Tf <" + hex + "> Tj ET"}}, "", font)),
      want);
}

TEST(ExtractPDFText, InvalidUTF8BecomesReplacementCharacter) {
  // A font that maps nothing passes bytes on; 0xFF alone is not UTF-8.
  std::string font = "<< /Type /Font /Subtype /Type3 >>";
  std::string got =
      contentText("invalid_utf8.pdf", pagesPDF({{"BT /F1 10 Tf (a\\377b) Tj ET"}}, "", font));
  EXPECT_EQ(got,
            "\na\xEF\xBF\xBD"
            "b");
}

TEST(ExtractPDFText, PageWithoutContentsIsEmpty) {
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int page = b.add("<< /Type /Page /Parent " + ref(tree) + " >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 /MediaBox [0 0 10 10] >>");
  EXPECT_EQ(contentText("no_contents.pdf", b.build(catalog)), "");
}

TEST(ExtractPDFText, PageTreeOrderAndInheritance) {
  // Root → [middle → [p1, p2], p1]; the font comes from the middle node for
  // the pages under it, and from the root for p1 listed again at the end.
  PDFBuilder b;
  int catalog = b.reserve();
  int root = b.reserve();
  int middle = b.reserve();
  int font = b.add(testing::kHelvetica);
  int p1 = b.add("<< /Type /Page /Parent " + ref(middle) + " /Contents " +
                 ref(b.addStream("BT /F1 9 Tf (one) Tj ET")) + " >>");
  int p2 = b.add("<< /Type /Page /Parent " + ref(middle) + " /Contents " +
                 ref(b.addStream("BT /F1 9 Tf (two\\351) Tj ET")) + " >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " >>");
  b.set(root,
        "<< /Type /Pages /Kids [" + ref(middle) + " " + ref(p1) + "] /Count 3 /Resources << >> >>");
  b.set(middle, "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + ref(p1) + " " + ref(p2) +
                    "] /Count 2 /Resources << /Font << /F1 " + ref(font) + " >> >> >>");
  // The last p1 inherits the root's empty resources: no font, bytes as they are.
  EXPECT_EQ(contentText("page_tree.pdf", b.build(catalog)), "\none\ntwo\xC3\xA9\none");
}

TEST(ExtractPDFText, NestedFormsShownInPlaceWithResourceFallback) {
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  // The inner form has no resources: names resolve in the form invoking it
  // first (its /F1 passes bytes through, so \351 is not UTF-8), then in
  // the page's (/F2 is Helvetica: \351 is é).
  int inner = b.addStream("BT /F1 10 Tf (\\351) Tj /F2 10 Tf (\\351) Tj ET", form(""));
  int outer = b.addStream("BT /F1 10 Tf (outer-) Tj ET /X2 Do BT (-end) Tj ET",
                          form("/Resources << /XObject << /X2 " + ref(inner) + " >> /Font << /F1 " +
                               ref(b.add("<< /Type /Font /Subtype /Type3 >>")) + " >> >>"));
  std::string pdf = pageWithXObjects(
      b, catalog, tree, "BT /F1 10 Tf (before) Tj ET /X1 Do BT (after) Tj ET", "/X1 " + ref(outer));
  EXPECT_EQ(contentText("nested_forms.pdf", pdf),
            "\nbefore\nouter-\n\xEF\xBF\xBD\xC3\xA9\n-end\nafter");
}

TEST(ExtractPDFText, FormCycleIsCut) {
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int a = b.reserve();
  int c = b.reserve();
  std::string resources = "/Resources << /XObject << /A " + ref(a) + " /C " + ref(c) + " >> >>";
  std::string aData = "BT /F1 10 Tf (a) Tj ET /C Do";
  std::string cData = "BT /F1 10 Tf (c) Tj ET /A Do /C Do";
  b.set(a, "<< /Length " + std::to_string(aData.size()) + " " + form(resources) + " >>\nstream\n" +
               aData + "\nendstream");
  b.set(c, "<< /Length " + std::to_string(cData.size()) + " " + form(resources) + " >>\nstream\n" +
               cData + "\nendstream");
  std::string pdf =
      pageWithXObjects(b, catalog, tree, "/A Do /A Do", "/A " + ref(a) + " /C " + ref(c));
  EXPECT_EQ(contentText("form_cycle.pdf", pdf), "\na\nc\na\nc");
}

TEST(ExtractPDFText, FormFanOutIsBounded) {
  // Ten levels, each invoking the next ten times: 10^10 invocations if
  // followed naively.
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int next = b.addStream("BT /F1 1 Tf (x) Tj ET", form(""));
  for (int level = 0; level < 10; ++level) {
    next = b.addStream("/N Do /N Do /N Do /N Do /N Do /N Do /N Do /N Do /N Do /N Do",
                       form("/Resources << /XObject << /N " + ref(next) + " >> >>"));
  }
  std::string path = writeTestFile("form_fanout.pdf",
                                   pageWithXObjects(b, catalog, tree, "/N Do", "/N " + ref(next)));
  EXPECT_EQ(errorOf(path), "cannot read PDF: " + path + ": page 1: too many form XObjects shown");
}

TEST(ExtractPDFText, AnnotationsAreNotRead) {
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int font = b.add(testing::kHelvetica);
  int appearance = b.addStream("BT /F1 10 Tf (stamp) Tj ET",
                               form("/Resources << /Font << /F1 " + ref(font) + " >> >>"));
  int annot = b.add("<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N " +
                    ref(appearance) + " >> >>");
  int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /Annots [" + ref(annot) +
                   "] /Contents " + ref(b.addStream("BT /F1 10 Tf (body) Tj ET")) +
                   " /Resources << /Font << /F1 " + ref(font) + " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 /MediaBox [0 0 99 99] >>");
  EXPECT_EQ(contentText("annotations.pdf", b.build(catalog)), "\nbody");
}

TEST(ExtractPDFText, TrailingWhiteSpaceAfterEOFIsFine) {
  EXPECT_EQ(contentText("trailing_space.pdf", onePagePDF("BT /F1 9 Tf (ok) Tj ET") + "\r\n \n\0"),
            "\nok");
}

TEST(ExtractPDFText, WrongXrefOffsetsAreRebuiltWhenTheFileEndsWithEOF) {
  std::string pdf = onePagePDF("BT /F1 9 Tf (mended) Tj ET");
  // Eleven bytes slipped in after the header move every object off its offset.
  std::string shifted = pdf;
  shifted.insert(pdf.find("1 0 obj"), "% padding\n\n");
  EXPECT_EQ(contentText("shifted_xref.pdf", shifted), "\nmended");
  // A startxref that points nowhere.
  std::string lost = pdf;
  size_t at = lost.rfind("startxref\n") + 10;
  lost.replace(at, lost.find('\n', at) - at, "99999");
  EXPECT_EQ(contentText("lost_xref.pdf", lost), "\nmended");
  // A stream /Length that is short or long: its endstream is found again.
  for (const char* length : {"/Length 9 ", "/Length 99 "}) {
    std::string wrong = pdf;
    wrong.replace(wrong.find("/Length 26 "), 11, length);
    EXPECT_EQ(contentText("wrong_length.pdf", wrong), "\nmended") << length;
  }
}

std::string writeEncrypted(const std::string& name, const char* user, int kind) {
  std::string plain = writeTestFile(name + ".plain.pdf", onePagePDF("BT /F1 9 Tf (secret) Tj ET"));
  std::string out = writeTestFile(name, "");
  QPDF q;
  q.processFile(plain.c_str());
  QPDFWriter w(q, out.c_str());
  switch (kind) {
    case 0:
      w.setR2EncryptionParametersInsecure(user, "owner", true, true, true, true);
      break;
    case 1:
      w.setR3EncryptionParametersInsecure(user, "owner", true, true, true, true, true, true,
                                          qpdf_r3p_full);
      break;
    case 2:
      w.setR4EncryptionParametersInsecure(user, "owner", true, true, true, true, true, true,
                                          qpdf_r3p_full, true, true);
      break;
    default:
      w.setR6EncryptionParameters(user, "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                  true);
  }
  w.write();
  return out;
}

TEST(ExtractPDFText, EncryptionWithEmptyUserPasswordOpens) {
  const char* names[] = {"rc4_40.pdf", "rc4_128.pdf", "aes_128.pdf", "aes_256.pdf"};
  for (int kind = 0; kind < 4; ++kind) {
    auto r = extractPDFText(writeEncrypted(names[kind], "", kind));
    ASSERT_TRUE(r.ok()) << names[kind] << ": " << r.error();
    EXPECT_EQ(r.value(), "\nsecret") << names[kind];
  }
}

TEST(ExtractPDFText, ObjectStreamsAndXrefStreams) {
  std::string plain = writeTestFile("objstm.plain.pdf", onePagePDF("BT /F1 9 Tf (packed) Tj ET"));
  std::string out = writeTestFile("objstm.pdf", "");
  QPDF q;
  q.processFile(plain.c_str());
  QPDFWriter w(q, out.c_str());
  w.setObjectStreamMode(qpdf_o_generate);
  w.setCompressStreams(true);
  w.write();
  auto r = extractPDFText(out);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "\npacked");
}

TEST(ExtractPDFText, Errors) {
  std::string good = onePagePDF("BT /F1 9 Tf (x) Tj ET");
  std::string dir = std::string(TALLYBOX_BINARY_DIR) + "/pdf_test_files";
  struct ErrorCase {
    std::string path;
    std::string why;
  };
  std::string missing = dir + "/does_not_exist.pdf";
  std::string badFlate = pagesPDF({{"BT /F1 9 Tf (x) Tj ET"}});
  badFlate.replace(badFlate.find("/Length 21 "), 11, "/Length 21 /Filter /FlateDecode ");
  const ErrorCase cases[] = {
      {dir, "not a regular file"},
      {writeTestFile("zero.pdf", ""), "not a PDF file"},
      {writeTestFile("text.pdf", "Dear customer,\nyour invoice follows.\n"), "not a PDF file"},
      {writeTestFile("truncated.pdf", good.substr(0, good.size() / 2)),
       "no %%EOF marker at its end (incomplete file)"},
      {writeTestFile("no_eof.pdf", good.substr(0, good.rfind("%%EOF"))),
       "no %%EOF marker at its end (incomplete file)"},
      {writeEncrypted("password.pdf", "user", 3), "encrypted with a password"},
      {writeEncrypted("password_rc4.pdf", "user", 1), "encrypted with a password"},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(errorOf(c.path), "cannot read PDF: " + c.path + ": " + c.why);
  }
  // A missing file: the reason is the system's own text.
  const std::string missingError = errorOf(missing);
  const std::string missingPrefix = "cannot read PDF: " + missing + ": ";
  EXPECT_EQ(missingError.rfind(missingPrefix, 0), 0u) << missingError;
  EXPECT_GT(missingError.size(), missingPrefix.size()) << missingError;
  std::string notStream = pagesPDF({{"BT /F1 9 Tf (x) Tj ET"}});
  notStream.replace(notStream.find("/Contents ["), 11, "/Contents [ 3 0 R ");
  std::string notStreamPath = writeTestFile("contents_not_stream.pdf", notStream);
  EXPECT_EQ(errorOf(notStreamPath),
            "cannot read PDF: " + notStreamPath + ": page 1: page content is not a stream");
  std::string flatePath = writeTestFile("bad_flate.pdf", badFlate);
  EXPECT_EQ(
      errorOf(flatePath).rfind("cannot read PDF: " + flatePath + ": page 1: damaged file: ", 0), 0u)
      << errorOf(flatePath);
}

TEST(ExtractPDFText, DamagedStructureIsAnError) {
  std::string good = onePagePDF("BT /F1 9 Tf (x) Tj ET");
  // The page tree lists itself as its own kid.
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(tree) + "] /Count 1 >>");
  std::string cycle = writeTestFile("tree_cycle.pdf", b.build(catalog));
  EXPECT_EQ(errorOf(cycle), "cannot read PDF: " + cycle + ": damaged file: loop in the page tree");

  // One page listed 60000 times: refused, without copying it 60000 times.
  PDFBuilder many;
  int manyCatalog = many.reserve();
  int manyTree = many.reserve();
  int page = many.add("<< /Type /Page /Parent " + ref(manyTree) + " >>");
  std::string kids;
  for (int i = 0; i < 60000; ++i) kids += ref(page) + " ";
  many.set(manyCatalog, "<< /Type /Catalog /Pages " + ref(manyTree) + " >>");
  many.set(manyTree, "<< /Type /Pages /Kids [" + kids + "] /Count 60000 >>");
  std::string manyPath = writeTestFile("page_repeated.pdf", many.build(manyCatalog));
  EXPECT_EQ(errorOf(manyPath),
            "cannot read PDF: " + manyPath + ": damaged file: more than 50000 pages");

  std::string noRoot = good;
  noRoot.replace(noRoot.find("/Root 1 0 R"), 11, "/Root 77 0 R");
  std::string noRootPath = writeTestFile("no_root.pdf", noRoot);
  EXPECT_EQ(errorOf(noRootPath),
            "cannot read PDF: " + noRootPath + ": damaged file: unable to find /Root dictionary");

  // Object syntax QPDF can only drop, in the page object and in a font.
  std::string badPage = pagesPDF({{"BT /F1 9 Tf (x) Tj ET"}});
  badPage.replace(badPage.find("/Type /Page /Parent"), 19, "/Type /Page [ /Parent");
  std::string badPagePath = writeTestFile("bad_page_object.pdf", badPage);
  EXPECT_EQ(errorOf(badPagePath), "cannot read PDF: " + badPagePath +
                                      ": damaged object: unexpected dictionary close token "
                                      "(object 5 0)");
  std::string badFont = pagesPDF({{"BT /F1 9 Tf (x) Tj ET"}}, "",
                                 "<< /Type /Font ) /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string badFontPath = writeTestFile("bad_font_object.pdf", badFont);
  EXPECT_EQ(errorOf(badFontPath), "cannot read PDF: " + badFontPath +
                                      ": page 1: damaged object: unexpected ) (object 3 0)");
}

TEST(ExtractPDFText, DecompressionBombIsRefused) {
  // 80 MiB of spaces, deflated to a few dozen KiB.
  std::string packed;
  Pl_String sink("packed", nullptr, packed);
  Pl_Flate deflate("deflate", &sink, Pl_Flate::a_deflate);
  std::string chunk(1 << 20, ' ');
  for (int i = 0; i < 80; ++i) {
    deflate.write(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
  }
  deflate.finish();
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /Contents " +
                   ref(b.addStream(packed, "/Filter /FlateDecode")) + " >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  std::string path = writeTestFile("bomb.pdf", b.build(catalog));
  EXPECT_EQ(errorOf(path), "cannot read PDF: " + path +
                               ": page 1: damaged file: decoded stream is larger than 64 MiB");
}

TEST(ExtractPDFTexts, ConcurrentCallsGiveTheSerialResults) {
  std::vector<std::string> paths;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(TALLYBOX_SOURCE_DIR) + "/tests/fixtures")) {
    if (e.path().extension() == ".pdf") paths.push_back(e.path().string());
  }
  std::vector<std::string> serial;
  for (const std::string& p : paths) {
    auto r = extractPDFTexts(p);
    serial.push_back(r.ok() ? r.value().contentOrder + r.value().readingOrder : r.error());
  }
  std::vector<std::vector<std::string>> parallel(4);
  std::vector<std::thread> threads;
  for (auto& out : parallel) {
    threads.emplace_back([&paths, &out] {
      for (int round = 0; round < 3; ++round) {
        for (const std::string& p : paths) {
          auto r = extractPDFTexts(p);
          out.push_back(r.ok() ? r.value().contentOrder + r.value().readingOrder : r.error());
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& out : parallel) {
    ASSERT_EQ(out.size(), 3 * serial.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], serial[i % serial.size()]);
  }
}

// One read of the file gives both texts, as extractPDFTexts alone gives
// them, and the first page's images, as visitFirstPageImages gives them;
// trouble among the images leaves the texts whole, and a file that gives
// no text visits no image.
TEST(ExtractPDFTexts, TextsAndFirstPageImagesFromOneRead) {
  const std::string fixtures = std::string(TALLYBOX_SOURCE_DIR) + "/tests/fixtures/";
  const std::string path = fixtures + "qr/qr_indexed_8digit_no_number.pdf";
  auto alone = extractPDFTexts(path);
  ASSERT_TRUE(alone.ok()) << alone.error();
  std::vector<int> widthsAlone;
  ASSERT_TRUE(visitFirstPageImages(path, [&](const GreyBitmap& b) {
                widthsAlone.push_back(b.width);
                return false;
              }).ok());
  ASSERT_EQ(widthsAlone.size(), 2u);

  std::vector<int> widths;
  auto both = extractPDFTexts(path, [&](const GreyBitmap& b) {
    widths.push_back(b.width);
    return false;
  });
  ASSERT_TRUE(both.ok()) << both.error();
  EXPECT_EQ(both.value().contentOrder, alone.value().contentOrder);
  EXPECT_EQ(both.value().readingOrder, alone.value().readingOrder);
  EXPECT_EQ(widths, widthsAlone);

  int calls = 0;
  auto stopped = extractPDFTexts(path, [&](const GreyBitmap&) {
    ++calls;
    throw std::runtime_error("visitor fails");
    return false;
  });
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped.value().readingOrder, alone.value().readingOrder);
  EXPECT_EQ(calls, 1);

  calls = 0;
  EXPECT_FALSE(extractPDFTexts(fixtures + "qpdf_user_password.pdf", [&](const GreyBitmap&) {
                 ++calls;
                 return false;
               }).ok());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tallybox::pdf
