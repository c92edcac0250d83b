// Reading-order text through the whole extraction: positions from the text
// state, the CTM and form matrices, grouped into lines.
#include <string>

#include <gtest/gtest.h>

#include "pdf/extract.h"
#include "test_pdf.h"

namespace tallybox::pdf {
namespace {

using testing::pagesPDF;
using testing::PDFBuilder;
using testing::ref;
using testing::writeTestFile;

DocumentText texts(const std::string& name, const std::string& pdf) {
  auto r = extractPDFTexts(writeTestFile(name, pdf));
  EXPECT_TRUE(r.ok()) << name << ": " << r.error();
  return r.ok() ? r.value() : DocumentText{"<error>", "<error>", {}, {}};
}

// Labels drawn first, values afterwards at their places, the way invoice
// producers fill a template.
constexpr const char* kTemplateThenValues =
    "BT /F1 9 Tf 72 700 Td (Invoice No:) Tj ET "
    "BT /F1 9 Tf 72 680 Td (Date:) Tj 0 -20 Td (Total:) Tj ET "
    "BT /F1 12 Tf 150 699 Td (12345678) Tj ET "
    "BT /F1 12 Tf 1 0 0 1 150 661 Tm (123.40) Tj ET "
    "BT /F1 12 Tf 150 680 Td (2024-05-06) Tj ET";

TEST(ReadingOrder, TemplateThenValues) {
  DocumentText t = texts("template_values.pdf", pagesPDF({{kTemplateThenValues}}));
  EXPECT_EQ(t.contentOrder, "\nInvoice No:\nDate:Total:\n12345678\n123.40\n2024-05-06");
  EXPECT_EQ(t.readingOrder, "\nInvoice No: 12345678\nDate: 2024-05-06\nTotal: 123.40");
}

TEST(ReadingOrder, WholePageInsideAFormWithItsMatrix) {
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int font = b.add(testing::kHelvetica);
  // The form draws the page 100 points too high; its matrix and the CTM of
  // the caller (a scale by 2) bring it back.
  std::string body = std::string(kTemplateThenValues) + " BT /F1 9 Tf 72 760 Td (Header) Tj ET";
  int x = b.addStream(body,
                      "/Type /XObject /Subtype /Form /BBox [0 0 999 999] "
                      "/Matrix [0.5 0 0 0.5 0 -50] /Resources << /Font << /F1 " +
                          ref(font) + " >> >>");
  int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /Contents " +
                   ref(b.addStream("q 2 0 0 2 0 0 cm /Fm0 Do Q")) +
                   " /Resources << /XObject << /Fm0 " + ref(x) + " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  DocumentText t = texts("form_page.pdf", b.build(catalog));
  EXPECT_EQ(t.readingOrder, "\nHeader\nInvoice No: 12345678\nDate: 2024-05-06\nTotal: 123.40");
}

TEST(ReadingOrder, SpacesOnlyForWideGaps) {
  // Helvetica "ab" at 10 points is 11.12 wide: (cd) follows 0.38 points
  // after it, (ef) 20 points after that.
  DocumentText t =
      texts("gaps.pdf", pagesPDF({{"BT /F1 10 Tf 72 700 Td (ab) Tj ET "
                                   "BT /F1 10 Tf 83.5 700 Td (cd) Tj ET "
                                   "BT /F1 10 Tf 115 700 Td (ef) Tj ET "
                                   "BT /F1 10 Tf 72 650 Td [(gh) -2000 (ij)] TJ ET"}}));
  EXPECT_EQ(t.readingOrder, "\nabcd ef\ngh ij");
  EXPECT_EQ(t.contentOrder, "\nab\ncd\nef\nghij");
}

TEST(ReadingOrder, TextStateMovesStrings) {
  // Tc, Tw, Tz and TD/T* place the characters; a rise keeps its line, and
  // character spacing of half an em reads as a space.
  DocumentText t =
      texts("text_state.pdf",
            pagesPDF({{"BT /F1 10 Tf 72 700 Td 5 Tc (AB) Tj 0 Tc (C) Tj 2 Ts (sup) Tj 0 Ts ET "
                       "BT /F1 10 Tf 72 600 Td 50 Tz (Wide) Tj 200 Tz ( Word) Tj 0 -14 TD "
                       "(next) Tj T* (last) Tj ET"}}));
  EXPECT_EQ(t.readingOrder, "\nA B Csup\nWide Word\nnext\nlast");
}

// Each character is placed by its own advance, so strings drawn into each
// other's gaps read interleaved, as printed. Helvetica at 10 points: digits
// 5.56 wide, the space 2.78, "a" 5.56.
TEST(ReadingOrder, CharactersOfStringsInterleave) {
  struct Case {
    const char* name;
    const char* content;
    const char* reading;
  } cases[] = {
      // Digits in one string, labels spread by Tc into its blanks.
      {"interleaved",
       "BT /F1 10 Tf 72 700 Td (2021    03    31) Tj ET "
       "BT /F1 10 Tf 16.68 Tc 96 700 Td (abc) Tj ET",
       "\n2021 a 03 b 31 c"},
      // A right-aligned amount padded with blanks that start left of its
      // yen sign: the blanks are not placed, the digits follow the sign.
      {"padded", "BT /F1 10 Tf 95 700 Td (Y) Tj ET BT /F1 10 Tf 94 700 Td (   5.00) Tj ET",
       "\nY5.00"},
      // A blank squeezed to nothing by word spacing still parts the words.
      {"squeezed blank", "BT /F1 10 Tf -2.78 Tw 72 700 Td (A B) Tj ET", "\nA B"},
      // Drawn again a third of a point off (a fake bold), even where the
      // copies' characters alternate, the text is read once.
      {"fake bold", "BT /F1 10 Tf 72 700 Td (2021) Tj ET BT /F1 10 Tf 72.33 700.1 Td (2021) Tj ET",
       "\n2021"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(std::string(c.name) + ".pdf", pagesPDF({{c.content}})).readingOrder, c.reading)
        << c.name;
  }
}

// A font that gives no advances puts every character of a string at its
// start: repeated characters there are text, not a second drawing.
TEST(ReadingOrder, RepeatsWithinOneStringStay) {
  std::string font = "<< /Type /Font /Subtype /Type3 >>";
  DocumentText t =
      texts("no_widths.pdf",
            pagesPDF({{"BT /F1 10 Tf 72 700 Td (2011) Tj 100 0 Td (11) Tj ET"}}, "", font));
  EXPECT_EQ(t.readingOrder, "\n2011 11");
}

TEST(ReadingOrder, PagesJoinedAndRadicalsFolded) {
  // A font without any mapping passes UTF-8 bytes through: ⽇ U+2F47 and
  // ⽉ U+2F49 stand for 日 and 月; ⻟ U+2E9F (CJK supplement) for 母.
  std::string font = "<< /Type /Font /Subtype /Type3 >>";
  DocumentText t = texts(
      "radicals.pdf", pagesPDF({{"BT /F1 10 Tf 72 700 Td (5\\342\\275\\211) Tj ET"},
                                {"BT /F1 10 Tf 72 700 Td (6\\342\\275\\207\\342\\272\\237) Tj ET"}},
                               "", font));
  EXPECT_EQ(t.contentOrder, "\n5\xE2\xBD\x89\n6\xE2\xBD\x87\xE2\xBA\x9F");
  EXPECT_EQ(t.readingOrder, "\n5\xE6\x9C\x88\n6\xE6\x97\xA5\xE6\xAF\x8D");
}

TEST(ReadingOrder, RotatedPageReadsAsDisplayed) {
  PDFBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  int font = b.add(testing::kHelvetica);
  // Drawn up the page's y axis with glyph tops towards -x, which /Rotate 90
  // (clockwise) shows as lines read left to right: smaller x is higher.
  int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /Rotate 90 /Contents " +
                   ref(b.addStream("BT /F1 10 Tf 0 1 -1 0 100 50 Tm (first) Tj ET "
                                   "BT /F1 10 Tf 0 1 -1 0 80 50 Tm (second) Tj ET "
                                   "BT /F1 10 Tf 0 1 -1 0 100 90 Tm (right) Tj ET")) +
                   " /Resources << /Font << /F1 " + ref(font) + " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 /MediaBox [0 0 200 200] >>");
  EXPECT_EQ(texts("rotated.pdf", b.build(catalog)).readingOrder, "\nsecond\nfirst right");
}

TEST(ReadingOrder, VerticalFontDoesNotBreak) {
  std::string font =
      "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-V "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> >>] >>";
  DocumentText t = texts("vertical.pdf", pagesPDF({{"BT /F1 10 Tf 300 700 Td <53D17968> Tj ET "
                                                    "BT /F1 10 Tf 280 700 Td <53F7> Tj ET"}},
                                                  "", font));
  EXPECT_EQ(t.contentOrder, "\n\xE5\x8F\x91\xE7\xA5\xA8\n\xE5\x8F\xB7");
  EXPECT_NE(t.readingOrder.find("\xE5\x8F\xB7"), std::string::npos);
}

}  // namespace
}  // namespace tallybox::pdf
