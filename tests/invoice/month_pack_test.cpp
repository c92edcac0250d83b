#include "invoice/month_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../pack/poppler_tools.h"
#include "common/host_programs.h"
#include "core/state.h"
#include "invoice/archive_listing.h"
#include "invoice/pipeline.h"
#include "pack/pack_mark.h"
#include "pipeline_testing.h"
#include "platform/path.h"

namespace tallybox::invoice {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::StateView;
using testing::view;
using testing::writeFile;
using testutil::u8;

const fs::path kFixtures = fs::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures";

std::string fixture(const std::string& name) {
  return readFile(platform::pathToUTF8(kFixtures / name));
}

class MonthPackTest : public testing::PipelineTest {
 protected:
  // Files `bytes` under `name` in `category` of `month` of the archive.
  std::string file(const std::string& month, const std::string& category, const std::string& name,
                   const std::string& bytes) const {
    const std::string path = archive() + "/" + month + "/" + category + "/" + name;
    writeFile(path, bytes);
    return path;
  }

  // Every log entry in Chinese, one a line, for failure messages.
  static std::string logText() {
    std::string text;
    for (const core::LogEntry& e : view().log) text += e.Zh + "\n";
    return text;
  }

  static size_t logged(const std::string& text) {
    const StateView v = view();
    return std::count_if(v.log.begin(), v.log.end(), [&](const core::LogEntry& e) {
      return e.Zh.find(text) != std::string::npos;
    });
  }
};

TEST(PackFileNameTest, NamesAPackInEitherLanguageAndKnowsItsNames) {
  EXPECT_EQ(packFileName("2024-05", false), "2024-05_报销打印包.pdf");
  EXPECT_EQ(packFileName("2024-05", true), "2024-05_Reimbursement_Pack.pdf");
  const struct {
    std::string name;
    bool pack;
  } cases[] = {
      {"2024-05_报销打印包.pdf", true},
      {"1999-12_Reimbursement_Pack.pdf", true},
      {"2024-05_报销汇总台账.xlsx", false},
      {"2024-5_报销打印包.pdf", false},
      {"x2024-05_报销打印包.pdf", false},
      {"2024-05_Reimbursement_Pack.PDF", false},
      {"2024-05_Reimbursement_Pack.pdf.tmp-1-2", false},
      {"2024-05-03_S_1.00_24112000000012345678.pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPackFileName(c.name), c.pack) << c.name;
}

TEST_F(MonthPackTest, ListsAMonthAsTheArchiveHoldsIt) {
  const std::string twin = "2024-05-03_A公司_106.00_24000000000000000003";
  file("2024-05", "办公用品", "2024-05-09_B公司_10.00_24000000000000000002.pdf", "%PDF-");
  for (const char* ext : {".xml", ".ofd", ".pdf"}) file("2024-05", "办公用品", twin + ext, "x");
  file("2024-05", "住宿服务", "2024-05-03_C_5.50_24000000000000000001.ofd", "x");
  file("2024-05", "住宿服务", "notes.txt", "x");
  writeFile(archive() + "/2024-05/2024-05-01_S_1.00_12345678.pdf", "x");  // no category
  writeFile(archive() + "/2024-05_报销打印包.pdf", "%PDF-");
  writeFile(archive() + "/2024-05_Reimbursement_Pack.pdf", "%PDF-");
  fs::create_directories(u8(archive() + "/2024-04/办公用品"));
  file("2023-12", "x", "2023-12-01_S_1.00_23000000000000000001.pdf", "x");
  file("notamonth", "x", "2023-12-01_S_1.00_23000000000000000009.pdf", "x");

  const std::vector<InvoiceInfo> may = monthInvoices(archive(), "2024-05");
  ASSERT_EQ(may.size(), 3u);
  EXPECT_EQ(may[0].InvoiceNo, "24000000000000000001");
  EXPECT_EQ(may[1].InvoiceNo, "24000000000000000003");
  EXPECT_EQ(may[1].FileName, twin + ".pdf");
  EXPECT_EQ(may[1].TargetPath,
            archive() + testutil::nativePath("/2024-05/办公用品/" + twin + ".pdf"));
  EXPECT_EQ(may[1].Amount, 106);
  EXPECT_EQ(may[1].Seller, "A公司");
  EXPECT_EQ(may[1].Category, "办公用品");
  EXPECT_EQ(may[2].InvoiceNo, "24000000000000000002");
  EXPECT_TRUE(monthInvoices(archive(), "2024-04").empty());
  EXPECT_TRUE(monthInvoices(archive(), "2024-06").empty());
  EXPECT_EQ(archiveMonths(archive()), (std::vector<std::string>{"2024-05", "2023-12"}));
  // Packs at the root are no invoices of any month.
  EXPECT_EQ(archivedInvoices(archive()).size(), 2u);
}

TEST_F(MonthPackTest, MakesTheMonthsPackAtTheArchiveRoot) {
  const std::string stem = "2024-05-03_深圳市云帆科技有限公司_106.00_24442000000012345678";
  file("2024-05", "办公用品", stem + ".pdf", fixture("reportlab_stsong.pdf"));
  file("2024-05", "办公用品", stem + ".ofd", fixture("ofd/ofd_custom_tags.ofd"));
  file("2024-05", "餐饮招待",
       "2024-05-14_杭州市西湖咖啡食品有限公司_212.00_24442000000023456789.pdf",
       fixture("reportlab_wqy.pdf"));
  file("2024-05", "住宿服务", "2024-05-20_某酒店_318.00_24332000000011112222.ofd",
       fixture("ofd/ofd_custom_tags.ofd"));
  file("2024-05", "住宿服务", "2024-05-21_某酒店_1.50_24332000000011113333.pdf", "%PDF-1.4 cut");
  {
    core::MutexLock lock(core::state.mu);
    core::ArchivedInvoice flagged;
    flagged.Number = "24442000000023456789";
    flagged.SellerFellBack = true;
    core::state.Archived.add(flagged);
  }

  const MonthPack made = makeMonthPack("2024-05");
  ASSERT_TRUE(made.ok) << made.errorEn;
  EXPECT_EQ(made.path,
            platform::absoluteClean(archive() + testutil::nativePath("/2024-05_报销打印包.pdf")));
  EXPECT_FALSE(made.english);
  EXPECT_EQ(made.invoices, 4u);
  EXPECT_EQ(made.cents, 10600 + 21200 + 31800 + 150);
  ASSERT_EQ(made.notPlaced.size(), 1u);
  EXPECT_EQ(made.notPlaced[0].find("2024-05-21_某酒店_1.50_24332000000011113333.pdf: "), 0u);
  EXPECT_TRUE(pack::isPackFile(made.path));
  EXPECT_EQ(logged("🖨️ 已生成 2024-05 报销打印包: 4 张发票, 合计 ¥637.50 -> "
                   "2024-05_报销打印包.pdf"),
            1u)
      << logText();
  EXPECT_EQ(logged("未能放入打印包，请单独打印: 2024-05-21_某酒店"), 1u);
  EXPECT_FALSE(packProgress().running);
  EXPECT_EQ(packProgress().month, "2024-05");
  EXPECT_EQ(packMonths(), std::vector<std::string>{"2024-05"});

  if (testutil::kHostProgramsRun) {
    // The twin is printed from its PDF; the flagged row says "Check".
    const testutil::ProgramRun cover = testutil::pdfToText(made.path, 1, 1);
    std::string flaggedRow;
    std::string ofdRow;
    for (size_t at = 0; at < cover.output.size();) {
      const size_t end = std::min(cover.output.find('\n', at), cover.output.size());
      const std::string line = cover.output.substr(at, end - at);
      if (line.find("24442000000023456789") != std::string::npos) flaggedRow = line;
      if (line.find("24442000000012345678") != std::string::npos) ofdRow = line;
      at = end + 1;
    }
    EXPECT_NE(flaggedRow.find("待核对"), std::string::npos) << cover.output;
    EXPECT_EQ(ofdRow.find("OFD"), std::string::npos) << cover.output;
    const testutil::ProgramRun sheets = testutil::pdfToText(made.path, 2);
    EXPECT_NE(sheets.output.find("24442000000012345678"), std::string::npos) << sheets.output;
  }

  reset("en", archive());
  const MonthPack english = makeMonthPack("2024-05");
  ASSERT_TRUE(english.ok) << english.errorEn;
  EXPECT_TRUE(english.english);
  EXPECT_EQ(platform::baseName(english.path), "2024-05_Reimbursement_Pack.pdf");
  EXPECT_TRUE(fs::exists(u8(made.path)));
}

TEST_F(MonthPackTest, RefusesAMonthItCannotMake) {
  file("2024-05", "办公用品", "2024-05-03_S_1.00_24442000000012345678.pdf",
       fixture("reportlab_stsong.pdf"));
  fs::create_directories(u8(archive() + "/2024-06/办公用品"));
  const struct {
    std::string month;
    std::string error;
  } cases[] = {
      {"", "The month must read YYYY-MM: "},
      {"2024-5", "The month must read YYYY-MM: 2024-5"},
      {"../x/..", "The month must read YYYY-MM: ../x/.."},
      {"2024-06", "No archived invoices in 2024-06"},
      {"2024-07", "No archived invoices in 2024-07"},
  };
  for (const auto& c : cases) {
    const MonthPack m = makeMonthPack(c.month);
    EXPECT_FALSE(m.ok);
    EXPECT_TRUE(m.badRequest) << c.month;
    EXPECT_EQ(m.errorEn, c.error);
  }
  reset("zh", "");
  EXPECT_EQ(makeMonthPack("2024-05").errorZh, "尚未设置归档文件夹");

  // The file cannot be written: no request's fault, and logged.
  reset("zh", archive());
  fs::create_directories(u8(archive() + "/2024-05_报销打印包.pdf"));
  const MonthPack blocked = makeMonthPack("2024-05");
  EXPECT_FALSE(blocked.ok);
  EXPECT_FALSE(blocked.badRequest);
  EXPECT_EQ(blocked.errorZh.find("生成打印包失败: "), 0u) << blocked.errorZh;
  EXPECT_EQ(logged("生成打印包失败"), 1u);
}

TEST_F(MonthPackTest, APackInTheWatchFolderIsLeftAloneWithOneLogLine) {
  file("2024-05", "办公用品", "2024-05-03_S_106.00_24442000000012345678.pdf",
       fixture("reportlab_stsong.pdf"));
  const MonthPack made = makeMonthPack("2024-05");
  ASSERT_TRUE(made.ok) << made.errorEn;
  const std::string copy = put("download.pdf", readFile(made.path));
  const std::string invoice = put("invoice.pdf", fixture("reportlab_wqy.pdf"));
  processPDF(copy);
  processPDF(copy);
  processPDF(invoice);
  EXPECT_EQ(readFile(copy), readFile(made.path));
  EXPECT_FALSE(fs::exists(u8(invoice)));
  const StateView v = view();
  EXPECT_EQ(v.count, 1);
  EXPECT_EQ(v.seen, std::vector<std::string>{"24442000000023456789"});
  EXPECT_EQ(logged("📦 报销打印包不是发票，留在原处: [download.pdf]"), 1u);
}

}  // namespace
}  // namespace tallybox::invoice
