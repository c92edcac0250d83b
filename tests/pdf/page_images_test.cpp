// Finding and decoding the small square images of a first page: where they
// are looked for, which are skipped, and what a damaged or hostile image
// does (nothing but being skipped).
#include "pdf/page_images.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Flate.hh>

#include "fax_encoder.h"
#include "test_pdf.h"

namespace tallybox::pdf {
namespace {

using testing::PDFBuilder;
using testing::ref;
using testing::writeTestFile;

std::string drain(Pl_Buffer& buffer) {
  std::shared_ptr<Buffer> b = buffer.getBufferSharedPointer();
  return b ? std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize()) : "";
}

std::string flate(const std::string& data) {
  Pl_Buffer out("out");
  Pl_Flate deflate("deflate", &out, Pl_Flate::a_deflate);
  deflate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  deflate.finish();
  return drain(out);
}

std::string jpeg(int width, int height, unsigned char grey) {
  Pl_Buffer out("out");
  Pl_DCT dct("dct", &out, static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height), 1,
             JCS_GRAYSCALE);
  const std::string samples(static_cast<size_t>(width) * height, static_cast<char>(grey));
  dct.write(reinterpret_cast<const unsigned char*>(samples.data()), samples.size());
  dct.finish();
  return drain(out);
}

// An 8-bit grey image of one shade, `side` pixels square, stored raw.
std::string greyImage(int side, unsigned char shade) {
  return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
         std::to_string(side) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
         std::to_string(side * side) + " >>\nstream\n" +
         std::string(static_cast<size_t>(side) * side, static_cast<char>(shade)) + "\nendstream";
}

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A PDF whose first page names `xobjects` (a dictionary body) in its
// resources; `objects` come first, numbered from 1, so `xobjects` may refer
// to them. A second page holds an image that must never be visited.
std::string pagePDF(const std::vector<std::string>& objects, const std::string& xobjects) {
  PDFBuilder b;
  for (const std::string& o : objects) b.add(o);
  const int catalog = b.reserve();
  const int tree = b.reserve();
  const int secondImage = b.add(greyImage(64, 7));
  const int page1 = b.add("<< /Type /Page /Parent " + ref(tree) + " /Resources << /XObject << " +
                          xobjects + " >> >> >>");
  const int page2 = b.add("<< /Type /Page /Parent " + ref(tree) +
                          " /Resources << /XObject << /Im9 " + ref(secondImage) + " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(page1) + " " + ref(page2) +
                  "] /Count 2 /MediaBox [0 0 595 842] >>");
  return b.build(catalog);
}

struct Visit {
  int width;
  uint8_t firstPixel;
};

std::vector<Visit> visitAll(const std::string& pdf, size_t stopAfter = 1000) {
  const std::string path = writeTestFile("page_images.pdf", pdf);
  std::vector<Visit> seen;
  core::Result<bool> r = visitFirstPageImages(path, [&](const GreyBitmap& bitmap) {
    seen.push_back(Visit{bitmap.width, bitmap.pixels.empty() ? uint8_t{0} : bitmap.pixels[0]});
    return seen.size() >= stopAfter;
  });
  EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.ok() && r.value(), seen.size() >= stopAfter);
  return seen;
}

// Page images first, then those of its forms, nested forms too; an image
// named twice or a form that names itself is visited once; the second
// page is never looked at; the walk stops when asked.
TEST(PageImagesTest, PageThenFormsEachImageOnceUntilStopped) {
  const std::vector<std::string> objects = {
      greyImage(30, 10),  // 1
      greyImage(40, 20),  // 2
      greyImage(50, 30),  // 3
      stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
             "/Again 1 0 R /Inner 5 0 R /Self 4 0 R /C 2 0 R >> >>",
             "/C Do"),  // 4
      stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
             "/G 3 0 R /Outer 4 0 R >> >>",
             "/G Do"),  // 5
  };
  const std::string pdf = pagePDF(objects, "/F 4 0 R /A 1 0 R");
  const std::vector<Visit> all = visitAll(pdf);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].width, 30);
  EXPECT_EQ(all[0].firstPixel, 10);
  EXPECT_EQ(all[1].width, 40);
  EXPECT_EQ(all[2].width, 50);
  EXPECT_EQ(visitAll(pdf, 2).size(), 2u);
}

struct ImageCase {
  const char* name;
  std::string image;  // object 1
  bool visited;
  uint8_t firstPixel = 0;
};

std::string image(int w, int h, const std::string& extra, const std::string& data) {
  return stream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                    std::to_string(h) + " " + extra,
                data);
}

TEST(PageImagesTest, DecodesWhatQPDFDecodesAndSkipsTheRest) {
  const std::string grey = "/ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string px30(900, '\x40');
  // Rows of 30 one-bit samples need 4 bytes each.
  const std::string bits30(120, '\x00');
  std::string runLength;
  for (int i = 0; i < 900; i += 100) runLength += std::string{'\x9d', '\x40'};  // 100 x 0x40
  runLength += std::string{'\x80'};
  std::string hex;
  for (size_t i = 0; i < px30.size(); ++i) hex += "40";
  // 30 x 30, black at the top left: what a fax image's first pixel shows.
  std::vector<std::string> faxRows(30, std::string(30, '.'));
  faxRows[0] = std::string(10, '#') + std::string(20, '.');
  const std::string g4 = testing::encodeFax(faxRows, COMPRESSION_CCITTFAX4);
  const std::string fax = " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 30 >>";
  const std::string faxGrey = "/ColorSpace /DeviceGray /BitsPerComponent 1";
  const std::vector<ImageCase> cases = {
      {"no filter", image(30, 30, grey, px30), true, 0x40},
      {"Flate", image(30, 30, grey + " /Filter /FlateDecode", flate(px30)), true, 0x40},
      // Read from the file's bytes (Flate alone): a few bytes after the last
      // row are dropped; data far beyond the image's size (a bomb) is not
      // inflated to its end, and the image is skipped.
      {"Flate with bytes after the last row",
       image(30, 30, grey + " /Filter /FlateDecode", flate(px30 + std::string(100, 'x'))), true,
       0x40},
      {"Flate of far more than the image",
       image(30, 30, grey + " /Filter /FlateDecode", flate(px30 + std::string(1 << 20, 'x'))),
       false},
      {"Flate with a PNG predictor",
       image(30, 30, grey + " /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 30 >>",
             flate([] {
               std::string rows;
               for (int y = 0; y < 30; ++y) rows += '\0' + std::string(30, '\x40');
               return rows;
             }())),
       true, 0x40},
      {"ASCIIHex over Flate",
       image(30, 30, grey + " /Filter [/AHx /Fl]",
             [&] {
               std::string h;
               for (unsigned char c : flate(px30)) {
                 static const char* digits = "0123456789ABCDEF";
                 h += digits[c >> 4];
                 h += digits[c & 15];
               }
               return h + ">";
             }()),
       true, 0x40},
      {"ASCIIHex", image(30, 30, grey + " /Filter /ASCIIHexDecode", hex + ">"), true, 0x40},
      {"RunLength", image(30, 30, grey + " /Filter /RunLengthDecode", runLength), true, 0x40},
      {"DCT", image(32, 32, grey + " /Filter /DCTDecode", jpeg(32, 32, 0x40)), true, 0x40},
      {"image mask", image(30, 30, "/ImageMask true", bits30), true, 0},
      {"a side off by an eighth", image(32, 28, grey, std::string(32 * 28, '\x40')), true, 0x40},
      {"too small", image(20, 20, grey, std::string(400, 'x')), false},
      {"too large", image(1025, 1025, grey, "x"), false},
      {"not square", image(40, 30, grey, std::string(1200, 'x')), false},
      {"DCT whose JPEG is of another size",
       image(30, 30, grey + " /Filter /DCTDecode", jpeg(32, 32, 0x40)), false},
      {"DCT whose JPEG has three components",
       image(32, 32, grey + " /Filter /DCTDecode",
             [] {
               Pl_Buffer out("out");
               Pl_DCT dct("dct", &out, 32, 32, 3, JCS_RGB);
               const std::string samples(32 * 32 * 3, '\x40');
               dct.write(reinterpret_cast<const unsigned char*>(samples.data()), samples.size());
               dct.finish();
               return drain(out);
             }()),
       false},
      {"DCT behind another filter", image(32, 32, grey + " /Filter [/AHx /DCT]", "00>"), false},
      {"DCT data that is no JPEG", image(32, 32, grey + " /Filter /DCTDecode", "not a jpeg"),
       false},
      {"JBIG2",
       image(30, 30, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", "x"),
       false},
      {"CCITT fax image mask", image(30, 30, "/ImageMask true" + fax, g4), true, 0},
      {"CCITT fax image mask, Decode [1 0]",
       image(30, 30, "/ImageMask true /Decode [1 0]" + fax, g4), true, 255},
      {"CCITT fax, one-bit grey", image(30, 30, faxGrey + fax, g4), true, 0},
      {"CCITT fax, one-bit grey, black is 1",
       image(30, 30,
             faxGrey + " /Filter /CCF /DecodeParms [<< /K -1 /Columns 30 /BlackIs1 true >>]", g4),
       true, 255},
      {"CCITT fax of the default 1728 columns", image(30, 30, "/ImageMask true /Filter /CCF", g4),
       false},
      {"CCITT fax, damaged",
       image(30, 30, "/ImageMask true /Filter /CCF /DecodeParms << /K 0 /Columns 30 >>",
             std::string(1, '\0') + "\x10" + std::string(40, '\xff')),
       false},
      {"CCITT fax behind another filter",
       image(30, 30, "/ImageMask true /Filter [/AHx /CCF] /DecodeParms [null << /Columns 30 >>]",
             "00>"),
       false},
      {"CCITT fax, eight bits", image(30, 30, grey + fax, g4), false},
      {"damaged Flate", image(30, 30, grey + " /Filter /FlateDecode", "x\x9c garbage"), false},
      {"data one row short", image(30, 30, grey, std::string(870, 'x')), false},
      {"Pattern colour space", image(30, 30, "/ColorSpace /Pattern /BitsPerComponent 8", px30),
       false},
      {"no BitsPerComponent", image(30, 30, "/ColorSpace /DeviceGray", px30), false},
      {"Width not a number", stream("/Subtype /Image /Width (30) /Height 30 " + grey, px30), false},
      {"Decode not numbers", image(30, 30, grey + " /Decode [/a /b]", px30), false},
      {"palette too short",
       image(30, 30,
             "/ColorSpace [/Indexed /DeviceRGB 3 <FFFFFF>] "
             "/BitsPerComponent 8",
             px30),
       false},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Visit> seen = visitAll(pagePDF({c.image}, "/Im1 1 0 R"));
    ASSERT_EQ(seen.size(), c.visited ? 1u : 0u);
    if (c.visited) {
      EXPECT_NEAR(seen[0].firstPixel, c.firstPixel, 2);
    }
  }
}

// A code drawn as black samples whose shape is all in the soft mask.
TEST(PageImagesTest, SoftMaskDecidesWhereTheImageShows) {
  std::string alpha(900, '\0');
  alpha[1] = '\xff';
  const std::vector<std::string> objects = {
      image(30, 30, "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 2 0 R",
            std::string(900, '\0')),
      image(30, 30, "/ColorSpace /DeviceGray /BitsPerComponent 8", alpha),
  };
  const std::string path = writeTestFile("page_images_smask.pdf", pagePDF(objects, "/Im1 1 0 R"));
  std::vector<uint8_t> pixels;
  core::Result<bool> r = visitFirstPageImages(path, [&](const GreyBitmap& b) {
    pixels = b.pixels;
    return true;
  });
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(pixels.size(), 900u);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 0);
}

// However many images a page names, only a few are decoded.
TEST(PageImagesTest, DecodesAtMostAFewImagesPerPage) {
  std::vector<std::string> objects;
  std::string names;
  for (int i = 1; i <= 40; ++i) {
    objects.push_back(greyImage(30, static_cast<unsigned char>(i)));
    names += "/Im" + std::to_string(100 + i) + " " + ref(i) + " ";
  }
  EXPECT_EQ(visitAll(pagePDF(objects, names)).size(), kMaxCodeImages);
}

TEST(PageImagesTest, UnreadableFilesAreErrorsAndVisitNothing) {
  struct Case {
    std::string bytes;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"not a pdf at all", "not a PDF file"},
      {"%PDF-1.4\n1 0 obj\n<<>>\nendobj\n", "no %%EOF marker at its end (incomplete file)"},
  };
  for (const Case& c : cases) {
    const std::string path = writeTestFile("page_images_bad.pdf", c.bytes);
    bool called = false;
    core::Result<bool> r = visitFirstPageImages(path, [&](const GreyBitmap&) {
      called = true;
      return false;
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot read PDF: " + path + ": " + c.why);
    EXPECT_FALSE(called);
  }
}

}  // namespace
}  // namespace tallybox::pdf
