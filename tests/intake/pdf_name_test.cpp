#include "intake/pdf_name.h"

#include <gtest/gtest.h>

#include "invoice/scanned_image.h"

namespace tallybox::intake {
namespace {

TEST(PDFNameTest, Table) {
  const struct {
    const char* path;
    bool want;
  } cases[] = {
      {"a.pdf", true},
      {"Scan.PDF", true},
      {"x.PdF", true},
      {"/w/发票.pdf", true},
      {".pdf", true},
      {"C:\\Downloads\\x.pdf", true},
      {"scan.pdf.crdownload", false},
      {"d.pdf.bak", false},
      {"scan.tmp", false},
      {"pdf", false},
      {"a.pdfx", false},
      {"a.pd", false},
      {"dir.pdf/x", false},
      {"dir.pdf\\x", false},
      {"x.pdf/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPDFName(c.path), c.want) << c.path;
    // Every PDF name is an invoice file name too.
    EXPECT_EQ(isInvoiceFileName(c.path), c.want) << c.path;
  }
}

TEST(InvoiceFileNameTest, OFDAndXMLBesidePDF) {
  const struct {
    const char* path;
    bool want;
  } cases[] = {
      {"a.ofd", true},
      {"发票.OFD", true},
      {"C:\\D\\x.Xml", true},
      {"x.ofd.part", false},
      {"x.xml.crdownload", false},
      {"dir.ofd/x", false},
      {"a.xlsx", false},
      {"a.of", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInvoiceFileName(c.path), c.want) << c.path;
    EXPECT_FALSE(isPDFName(c.path)) << c.path;
  }
}

// Photos and scans are taken where the build reads them, by the same
// extension rule.
TEST(InvoiceFileNameTest, PicturesWhereTheBuildReadsThem) {
  const struct {
    const char* path;
    bool picture;
  } cases[] = {
      {"a.jpg", true},   {"IMG_0001.JPEG", true}, {"scan.png", true},    {"b.Bmp", true},
      {"fax.tif", true}, {"fax.TIFF", true},      {"a.jpg.part", false}, {"a.jpe", false},
      {"a.webp", false}, {"dir.png/x", false},    {"a.tiffx", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInvoiceFileName(c.path), c.picture && invoice::imageRoadBuiltIn()) << c.path;
    EXPECT_FALSE(isPDFName(c.path)) << c.path;
  }
}

}  // namespace
}  // namespace tallybox::intake
