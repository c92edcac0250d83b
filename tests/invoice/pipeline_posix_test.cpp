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

// The source cannot be deleted (another program holds it): the archive keeps
// a full copy, the source stays, the failure is logged, counters unchanged.
TEST_F(PipelineTest, UndeletableSourceIsAMoveFailure) {
  const std::string path = put("a.pdf", linesPDF(kInvoiceLines));
  testing::UndeletableEntries guard(watch());
  if (!guard.ok()) GTEST_SKIP() << "cannot protect a folder here";
  runAsProduct(path);
  const StateView v = view();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(fs::exists(archive() + "/2024-05/餐饮招待/" +
                         "2024-05-03_示例餐饮管理有限公司_106.00_12345678.pdf"));
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.total, 0);
  ASSERT_EQ(v.log.size(), 1u);
  EXPECT_EQ(v.log[0].Level, "ERR");
  EXPECT_EQ(v.log[0].En.rfind("Failed to move [a.pdf]: delete source: " + path + ": ", 0), 0u)
      << v.log[0].En;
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
