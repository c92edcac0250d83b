#include "pdf/page_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pdf/extract.h"
#include "test_pdf.h"

namespace tallybox::pdf {
namespace {

using testing::pagesPDF;
using testing::writeTestFile;

const std::string kFixtures =
    (std::filesystem::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures").string();

// The pages take the font and the page size their tree gave them along
// into the copy, whose text is theirs alone.
TEST(PageCopyTest, CopiesPagesWithWhatTheyInherit) {
  const std::string path =
      writeTestFile("copy_source.pdf", pagesPDF({{"BT /F1 12 Tf 50 700 Td (first) Tj ET"},
                                                 {"BT /F1 12 Tf 50 700 Td (second) Tj ET"},
                                                 {"BT /F1 12 Tf 50 700 Td (third) Tj ET"}}));
  core::Result<std::unique_ptr<PageCopier>> copier = PageCopier::open(path);
  ASSERT_TRUE(copier.ok()) << copier.error();
  EXPECT_EQ(copier.value()->pageCount(), 3u);
  core::Result<std::string> part = copier.value()->copyPages(1, 2);
  ASSERT_TRUE(part.ok()) << part.error();
  core::Result<DocumentText> text = extractPDFTexts(writeTestFile("copy_part.pdf", part.value()));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value().contentOrder, "\nsecond\nthird");
  EXPECT_EQ(text.value().contentPageEnds, (std::vector<size_t>{7, 13}));
  EXPECT_EQ(text.value().readingPageEnds.size(), 2u);

  EXPECT_EQ(copier.value()->copyPages(2, 2).error(),
            "cannot copy pages of " + path + ": pages 3 to 4 of 3");
}

TEST(PageCopyTest, RefusesWhatItCannotOpen) {
  const std::string notPDF = writeTestFile("copy_not_pdf.pdf", "no PDF at all");
  const std::string locked = kFixtures + "/qpdf_user_password.pdf";
  EXPECT_EQ(PageCopier::open(locked).error(),
            "cannot read PDF: " + locked + ": encrypted with a password");
  const std::string error = PageCopier::open(notPDF).error();
  EXPECT_EQ(error.rfind("cannot read PDF: " + notPDF + ": damaged file: ", 0), 0u) << error;
  const std::string missing = kFixtures + "/no_such_file.pdf";
  EXPECT_EQ(PageCopier::open(missing).error().rfind("cannot read PDF: " + missing + ": ", 0), 0u);
}

}  // namespace
}  // namespace tallybox::pdf
