#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "workbook_testing.h"
#include "xlsx/workbook.h"

namespace tallybox::xlsx {
namespace {

// The saved file replaces the old one whole and takes over its mode.
TEST(WorkbookPosixTest, SaveKeepsTheFilesMode) {
  testing::TempDir dir;
  const std::string path = dir.file("keep.xlsx");
  Workbook wb = Workbook::create();
  ASSERT_TRUE(wb.save(path).ok());
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(wb.setText("Sheet1", 1, 1, "x").ok());
  ASSERT_TRUE(wb.save(path).ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace tallybox::xlsx
