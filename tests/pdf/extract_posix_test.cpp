#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pdf/extract.h"

namespace tallybox::pdf {
namespace {

// A named pipe must not block the extraction waiting for a writer.
TEST(ExtractPDFText, NamedPipeIsNoRegularFile) {
  const std::string dir = std::string(TALLYBOX_BINARY_DIR) + "/pdf_test_files";
  std::filesystem::create_directories(dir);
  const std::string fifo = dir + "/pipe.pdf";
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto r = extractPDFText(fifo);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cannot read PDF: " + fifo + ": not a regular file");
  std::filesystem::remove(fifo);
}

}  // namespace
}  // namespace tallybox::pdf
