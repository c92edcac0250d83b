// Pipeline runs that rest on POSIX: a second file system at /dev/shm,
// folder modes, and a folder whose entries cannot be deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "file_guard.h"
#include "invoice_pdf.h"
#include "pipeline_testing.h"
#include "product_run.h"
#include "scratch_dir.h"

namespace tallybox::invoice {
namespace {

namespace fs = std::filesystem;
using testing::kInvoiceLines;
using testing::linesPDF;
using testing::PipelineTest;
using testing::readFile;
using testing::runAsProduct;
using testing::ScratchDir;
using testing::StateView;
using testing::view;
using testing::writeFile;

TEST_F(PipelineTest, MoveAcrossFileSystemsCopiesAndDeletes) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  ScratchDir shm("/dev/shm");
  const std::string path = shm / "a.pdf";
  const std::string pdf = linesPDF(kInvoiceLines);
  writeFile(path, pdf);
  runAsProduct(path);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(readFile(archive() + "/2024-05/餐饮招待/" +
                     "2024-05-03_示例餐饮管理有限公司_106.00_12345678.pdf"),
            pdf);
  EXPECT_EQ(view().count, 1);
}

// The source cannot be deleted after a complete copy: the invoice is in the
// archive, so it is counted and gets its row, with a warning that the
// original remains; a later attempt on the original is a duplicate.
TEST_F(PipelineTest, UndeletableSourceIsArchivedWithAWarning) {
  const std::string path = put("a.pdf", linesPDF(kInvoiceLines));
  testing::UndeletableEntries guard(watch());
  if (!guard.ok()) GTEST_SKIP() << "cannot protect a folder here";
  runAsProduct(path);
  const StateView v = view();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(fs::exists(archive() + "/2024-05/餐饮招待/" +
                         "2024-05-03_示例餐饮管理有限公司_106.00_12345678.pdf"));
  EXPECT_TRUE(fs::exists(archive() + "/2024-05_报销汇总台账.xlsx"));
  EXPECT_EQ(v.count, 1);
  EXPECT_EQ(v.total, 106);
  ASSERT_EQ(v.log.size(), 2u);
  EXPECT_EQ(v.log[0].Level, "WARN");
  EXPECT_EQ(v.log[0].En.rfind("⚠️ Archived, but the original could not be deleted and remains "
                              "[a.pdf]: delete source: " +
                                  path + ": ",
                              0),
            0u)
      << v.log[0].En;
  EXPECT_EQ(v.log[1].Level, "OK");
  runAsProduct(path);
  EXPECT_EQ(view().dupCount, 1);
}

TEST_F(PipelineTest, FoldersAreCreatedWith0755) {
  const mode_t old = ::umask(022);
  runAsProduct(put("a.pdf", linesPDF(kInvoiceLines)));
  ::umask(old);
  for (const std::string& folder :
       {archive(), archive() + "/2024-05", archive() + "/2024-05/餐饮招待"}) {
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  }
}

}  // namespace
}  // namespace tallybox::invoice
