#include "pdf/extract.h"

#include <string>

#include <gtest/gtest.h>

#include "test_pdf.h"

namespace tallybox::pdf {
namespace {

using testing::onePagePDF;
using testing::pagesPDF;
using testing::writeTestFile;

std::string contentText(const std::string& name, const std::string& pdf) {
  auto r = extractPDFText(writeTestFile(name, pdf));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : "";
}

TEST(ExtractPDFText, SimpleText) {
  EXPECT_EQ(contentText("simple.pdf", onePagePDF("BT /F1 12 Tf 72 700 Td (Hello) Tj ET")),
            "\nHello");
}

}  // namespace
}  // namespace tallybox::pdf
