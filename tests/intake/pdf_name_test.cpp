#include "intake/pdf_name.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) EXPECT_EQ(isPDFName(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace tallybox::intake
