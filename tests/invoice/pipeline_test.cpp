#include "invoice/pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/app_state.h"
#include "common/native_path.h"
#include "core/clock.h"
#include "core/executor.h"
#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/ledger.h"
#include "invoice/recognition.h"
#include "invoice_pdf.h"
#include "pdf/extract.h"
#include "pipeline_testing.h"
#include "platform/path.h"
#include "product_run.h"
#include "scratch_dir.h"
#include "xlsx/workbook.h"

namespace tallybox::invoice {
namespace {

using tallybox::testutil::u8;

namespace fs = std::filesystem;
using testing::kInvoiceLines;
using testing::linesPDF;
using testing::PipelineTest;
using testing::placedTextPDF;
using testing::readFile;
using testing::runAsProduct;
using testing::ScratchDir;
using testing::StateView;
using testing::view;
using testing::writeFile;

std::vector<std::string> invoiceLines(const std::string& number, const std::string& seller,
                                      const std::string& amount) {
  std::vector<std::string> lines = {"电子发票（普通发票）", "发票号码：" + number,
                                    "开票日期：2024年05月03日", "销售方 名称：" + seller};
  if (!amount.empty()) lines.push_back("价税合计（小写）¥" + amount);
  return lines;
}

enum class Setup {
  kInFlight,
  kMissing,
  kNotPDF,
  kUnfinishedDownload,
  kNotInvoice,
  kDuplicate,
  kMoveFails,
  kArchived
};

struct OutcomeCase {
  const char* name;
  Setup setup;
  std::vector<std::string> lines;
  const char* seller;
  const char* amount;  // as shown, two decimals
  const char* archiveName;
  bool dining = true;  // category 餐饮招待/Dining, else 其他办公/General-Office
};

const OutcomeCase kOutcomes[] = {
    {"InFlight", Setup::kInFlight, kInvoiceLines, "", "", ""},
    {"Missing", Setup::kMissing, kInvoiceLines, "", "", ""},
    {"NotPDF", Setup::kNotPDF, kInvoiceLines, "", "", ""},
    {"UnfinishedDownload", Setup::kUnfinishedDownload, kInvoiceLines, "", "", ""},
    {"NotInvoice", Setup::kNotInvoice, {"Quarterly report", "Total ¥106.00"}, "", "", ""},
    {"Duplicate", Setup::kDuplicate, kInvoiceLines, "", "", ""},
    {"MoveFails", Setup::kMoveFails, kInvoiceLines, "示例餐饮管理有限公司", "106.00",
     "2024-05-03_示例餐饮管理有限公司_106.00_12345678.pdf"},
    {"Archived", Setup::kArchived, kInvoiceLines, "示例餐饮管理有限公司", "106.00",
     "2024-05-03_示例餐饮管理有限公司_106.00_12345678.pdf"},
    {"ArchivedSellerWithSlashAndBar", Setup::kArchived,
     invoiceLines("12345678", "甲/乙|丙有限公司", "1234.50"), "甲/乙|丙有限公司", "1234.50",
     "2024-05-03_甲_乙_丙有限公司_1234.50_12345678.pdf", false},
    {"ArchivedWithoutAmount", Setup::kArchived, invoiceLines("12345678", "示例有限公司", ""),
     "示例有限公司", "0.00", "2024-05-03_示例有限公司_0.00_12345678.pdf", false},
};

// Every outcome of one run, in both languages: the file, the registry, the
// counters and the log entry.
TEST_F(PipelineTest, OutcomeTable) {
  for (const char* lang : {"zh", "en"}) {
    for (const OutcomeCase& c : kOutcomes) {
      SCOPED_TRACE(std::string(c.name) + " " + lang);
      const bool english = std::string(lang) == "en";
      const std::string root = archive() + "-" + c.name + "-" + lang;
      reset(lang, root);
      const std::string file = std::string(c.name) + ".pdf";
      const std::string pdf = linesPDF(c.lines);
      std::string path = watch(file);
      switch (c.setup) {
        case Setup::kMissing:
          break;
        case Setup::kNotPDF:
          put(file, "This is not a PDF.\n发票号码：12345678\n");
          break;
        case Setup::kUnfinishedDownload:
          put(file, pdf.substr(0, pdf.size() * 2 / 3));
          break;
        case Setup::kInFlight: {
          put(file, pdf);
          core::MutexLock lock(core::state.mu);
          core::state.Processing[platform::absoluteClean(path)] = true;
          break;
        }
        case Setup::kDuplicate: {
          put(file, pdf);
          core::MutexLock lock(core::state.mu);
          core::state.SeenNos["12345678"] = true;
          break;
        }
        case Setup::kMoveFails:
          put(file, pdf);
          writeFile(root, "a file where the archive root should be");
          break;
        default:
          put(file, pdf);
      }
      const std::string before = readFile(path);

      runAsProduct(path);

      const StateView v = view();
      // The label is chosen once, in the language of the moment, and goes
      // into both texts of the message.
      const std::string category =
          c.dining ? (english ? "Dining" : "餐饮招待") : (english ? "General-Office" : "其他办公");
      const std::string target = platform::joinClean({root, "2024-05", category, c.archiveName});
      if (c.setup == Setup::kArchived) {
        EXPECT_FALSE(fs::exists(u8(path)));
        EXPECT_TRUE(readFile(target) == before);
        EXPECT_EQ(v.count, 1);
        EXPECT_EQ(v.total, std::stod(c.amount));
      } else {
        if (c.setup != Setup::kMissing) {
          EXPECT_TRUE(readFile(path) == before);
        }
        EXPECT_EQ(v.count, 0);
        EXPECT_EQ(v.total, 0);
      }
      // The ledger row is written after the move, and only then.
      const std::string ledger =
          root + (english ? "/2024-05_Invoice_Ledger.xlsx" : "/2024-05_报销汇总台账.xlsx");
      EXPECT_EQ(fs::exists(u8(ledger)), c.setup == Setup::kArchived);
      EXPECT_EQ(v.dupCount, c.setup == Setup::kDuplicate ? 1 : 0);
      // A failed move gives the number back.
      const bool numberSeen = c.setup == Setup::kDuplicate || c.setup == Setup::kArchived;
      EXPECT_EQ(v.seen,
                numberSeen ? std::vector<std::string>{"12345678"} : std::vector<std::string>{});
      // Another run's mark is left alone; a run's own mark is gone.
      EXPECT_EQ(v.processing, c.setup == Setup::kInFlight
                                  ? std::vector<std::string>{platform::absoluteClean(path)}
                                  : std::vector<std::string>{});

      std::string level, zh, en;
      if (c.setup == Setup::kDuplicate) {
        level = "WARN";
        zh = "⚠️ 拦截重复发票 [" + file + "] (号码: 12345678)";
        en = "⚠️ Duplicate invoice blocked [" + file + "] (No: 12345678)";
      } else if (c.setup == Setup::kMoveFails) {
        level = "ERR";
        // Up to the system's own reason (a file where a folder should be).
        const std::string err = "create target: " + target + ": ";
        zh = "移动失败 [" + file + "]: " + err;
        en = "Failed to move [" + file + "]: " + err;
      } else if (c.setup == Setup::kArchived) {
        level = "OK";
        zh = "✅ 已归档: [" + std::string(c.seller) + "] | 金额: ¥" + c.amount +
             " | 分类: " + category + " -> " + c.archiveName;
        en = "✅ Archived: [" + std::string(c.seller) + "] | Amount: ¥" + c.amount +
             " | Category: " + category + " -> " + c.archiveName;
      }
      if (level.empty()) {
        EXPECT_TRUE(v.log.empty());
        continue;
      }
      ASSERT_EQ(v.log.size(), 1u);
      EXPECT_EQ(v.log[0].Level, level);
      if (c.setup == Setup::kMoveFails) {
        EXPECT_EQ(v.log[0].Zh.rfind(zh, 0), 0u) << v.log[0].Zh;
        EXPECT_EQ(v.log[0].En.rfind(en, 0), 0u) << v.log[0].En;
        EXPECT_GT(v.log[0].En.size(), en.size()) << v.log[0].En;
      } else {
        EXPECT_EQ(v.log[0].Zh, zh);
        EXPECT_EQ(v.log[0].En, en);
      }
      ASSERT_EQ(v.rendered.size(), 1u);
      EXPECT_NE(v.rendered[0].find(core::escapeHTML(english ? en : zh)), std::string::npos);
      if (c.setup == Setup::kMoveFails) {
        // Once the cause is gone, the next attempt files the invoice.
        fs::remove(u8(root));
        runAsProduct(path);
        EXPECT_EQ(view().dupCount, 0);
        EXPECT_EQ(view().count, 1);
        EXPECT_FALSE(fs::exists(u8(path)));
        EXPECT_TRUE(readFile(target) == before);
      }
    }
  }
}

// A monitor event and a scan for one file at once: one run files it, the
// others end without a word.
TEST_F(PipelineTest, ConcurrentRunsForOnePathFileItOnce) {
  const std::string path = put("a.pdf", linesPDF(kInvoiceLines));
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) paths.push_back(i % 2 == 0 ? path : watch("./a.pdf"));  // one key
  runAsProduct(paths);
  const StateView v = view();
  EXPECT_EQ(v.count, 1);
  EXPECT_EQ(v.dupCount, 0);
  ASSERT_EQ(v.log.size(), 1u);
  EXPECT_EQ(v.log[0].Level, "OK");
  EXPECT_TRUE(v.processing.empty());
  EXPECT_TRUE(fs::exists(u8(archive() + "/2024-05/餐饮招待/" +
                            "2024-05-03_示例餐饮管理有限公司_106.00_12345678.pdf")));
}

// Two different files with one number at once: exactly one is archived, the
// other stays and its duplicate message names it.
TEST_F(PipelineTest, ConcurrentFilesWithOneNumberArchiveOnce) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    reset("zh", archive() + std::to_string(round));
    const std::string a = put("a.pdf", linesPDF(invoiceLines("87654321", "甲乙有限公司", "1.00")));
    const std::string b = put("b.pdf", linesPDF(invoiceLines("87654321", "丙丁有限公司", "2.00")));
    runAsProduct({a, b});
    const StateView v = view();
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.dupCount, 1);
    ASSERT_EQ(fs::exists(u8(a)) + fs::exists(u8(b)), 1);
    const std::string left = fs::exists(u8(a)) ? "a.pdf" : "b.pdf";
    ASSERT_EQ(v.log.size(), 2u);
    int warnings = 0;
    for (const core::LogEntry& e : v.log) {
      if (e.Level != "WARN") continue;
      ++warnings;
      EXPECT_EQ(e.Zh, "⚠️ 拦截重复发票 [" + left + "] (号码: 87654321)");
    }
    EXPECT_EQ(warnings, 1);
    // A later run for the file left behind is blocked again.
    runAsProduct(watch(left));
    EXPECT_EQ(view().dupCount, 2);
    EXPECT_TRUE(fs::exists(u8(watch(left))));
    fs::remove_all(u8(watch()));
  }
}

// The registry rebuild walks the archive without mu. A run that reaches the
// duplicate gate meanwhile waits for it, so a number the walk has yet to
// find is still blocked; thousands of other numbers make the merge take
// several holds of mu.
TEST_F(PipelineTest, GateWaitsForARegistryRebuild) {
  const std::string month = archive() + "/2024-04/餐饮招待/";
  writeFile(month + "2024-04-01_某某有限公司_1.00_12345678.pdf", "");
  for (int i = 0; i < 5000; ++i)
    writeFile(month + "2024-04-01_S_1.00_9" + std::to_string(10000000 + i) + ".pdf", "");
  const std::string path = put("a.pdf", linesPDF(kInvoiceLines));
  {
    core::MutexLock lock(core::state.mu);
    beginRegistryRebuildLocked();
  }
  core::pipelineExecutor().post([path] { processPDFAsync(path); });
  // Time for the run to reach the gate; a slower run gets there later and
  // meets the finished registry.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  loadExistingRecords(archive());
  core::pipelineExecutor().waitIdle();
  const StateView v = view();
  EXPECT_EQ(v.dupCount, 1);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.seen.size(), 5001u);
  EXPECT_TRUE(fs::exists(u8(path)));
}

// A file saved anew under the same name while its run is under way (here
// held at the duplicate gate by a rebuild) is never filed under what was
// read of the old one: the run is tried again and files the new invoice.
TEST_F(PipelineTest, FileSavedAnewWhileReadIsFiledAsItsNewSelf) {
  const std::string path = put("scan.pdf", linesPDF(kInvoiceLines));
  {
    core::MutexLock lock(core::state.mu);
    beginRegistryRebuildLocked();
  }
  core::pipelineExecutor().post([path] { processPDFAsync(path); });
  // Time for the run to reach the gate; a slower run reads the new file
  // from the start, which ends the same way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string newer = linesPDF(invoiceLines("87654321", "丙丁有限公司", "20.00"));
  put("scan.pdf.tmp", newer);
  fs::rename(u8(watch("scan.pdf.tmp")), u8(path));
  loadExistingRecords(archive());
  // The run tried again is a task scheduled on the executor.
  core::pipelineExecutor().waitIdle();
  const StateView v = view();
  EXPECT_EQ(v.count, 1);
  EXPECT_EQ(v.seen, std::vector<std::string>{"87654321"});
  EXPECT_EQ(v.dupCount, 0);
  EXPECT_FALSE(fs::exists(u8(path)));
  EXPECT_TRUE(readFile(platform::joinClean({archive(), "2024-05", "其他办公",
                                            "2024-05-03_丙丁有限公司_20.00_87654321.pdf"})) ==
              newer);
  EXPECT_FALSE(fs::exists(u8(platform::joinClean(
      {archive(), "2024-05", "餐饮招待", "2024-05-03_示例餐饮管理有限公司_106.00_12345678.pdf"}))));
}

// A file put into the archive by hand under the same name is never replaced.
TEST_F(PipelineTest, ExistingTargetLeftUntouched) {
  const std::string path = put("a.pdf", linesPDF(kInvoiceLines));
  const std::string target = platform::joinClean(
      {archive(), "2024-05", "餐饮招待", "2024-05-03_示例餐饮管理有限公司_106.00_12345678.pdf"});
  writeFile(target, "filed by hand");
  runAsProduct(path);
  const StateView v = view();
  EXPECT_EQ(readFile(target), "filed by hand");
  EXPECT_TRUE(fs::exists(u8(path)));
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.seen, std::vector<std::string>{"12345678"});
  ASSERT_EQ(v.log.size(), 1u);
  EXPECT_EQ(v.log[0].Level, "ERR");
  // The reason is the system's own text.
  EXPECT_EQ(v.log[0].En.rfind("Failed to move [a.pdf]: create target: " + target + ": ", 0), 0u)
      << v.log[0].En;
}

// A real e-invoice's producer draws the template first and the values
// afterwards. Content order alone loses the number, the date and the total;
// the pipeline reads them in reading order, and a second copy is blocked.
TEST_F(PipelineTest, TemplateDrawnFirstIsFiledUnderItsRealFields) {
  const std::string pdf = placedTextPDF({
      {50, 800, "电子发票（普通发票）"},
      {50, 780, "发票号码："},
      {300, 780, "开票日期："},
      {400, 780, "年"},
      {430, 780, "月"},
      {460, 780, "日"},
      {50, 700, "销售方 名称：示例餐饮管理有限公司"},
      {50, 500, "价税合计（小写）"},
      {210, 500, "¥"},
      // The values, each at its place.
      {110, 780, "24112000000012345678"},
      {360, 780, "2024"},
      {410, 780, "05"},
      {440, 780, "03"},
      {300, 600, "¥6.00"},
      {220, 500, "106.00"},
  });
  const std::string path = put("real.pdf", pdf);
  const core::Result<pdf::DocumentText> texts = pdf::extractPDFTexts(path);
  ASSERT_TRUE(texts.ok()) << texts.error();
  const RecognizedInvoice contentOnly = recognizeInvoiceText(texts.value().contentOrder, "zh");
  EXPECT_FALSE(contentOnly.numberFound);
  EXPECT_FALSE(contentOnly.dateFound);
  EXPECT_NE(contentOnly.info.Amount, 106);

  runAsProduct(path);
  const std::string name = "2024-05-03_示例餐饮管理有限公司_106.00_24112000000012345678.pdf";
  EXPECT_TRUE(fs::exists(u8(archive() + "/2024-05/餐饮招待/" + name)));
  EXPECT_EQ(view().count, 1);

  put("real-again.pdf", pdf);
  runAsProduct(watch("real-again.pdf"));
  const StateView v = view();
  EXPECT_EQ(v.dupCount, 1);
  ASSERT_EQ(v.log.size(), 2u);
  EXPECT_EQ(v.log[1].En,
            "⚠️ Duplicate invoice blocked [real-again.pdf] (No: 24112000000012345678)");
}

// The English word in any letter case passes the invoice test; without the
// label the number is the generated fallback.
TEST_F(PipelineTest, EnglishInvoiceWordPassesTheTest) {
  const std::string path =
      put("a.pdf", linesPDF({"TAX INVOICE", "Date 2024-05-03", "Seller: 示例餐饮管理有限公司",
                             "Total ¥106.00"}));
  runAsProduct(path);
  EXPECT_FALSE(fs::exists(u8(path)));
  const StateView v = view();
  ASSERT_EQ(v.seen.size(), 1u);
  EXPECT_EQ(v.seen[0].rfind("INV", 0), 0u);
  EXPECT_TRUE(
      fs::exists(u8(archive() + "/2024-05/餐饮招待/2024-05-03_示例餐饮管理有限公司_106.00_" +
                    v.seen[0] + ".pdf")));
}

// Some re-saved invoices print the total with no yuan sign at all.
TEST_F(PipelineTest, TotalWithoutYuanSignAfterLowerCaseLabel) {
  runAsProduct(put("a.pdf", linesPDF({"电子发票", "发票号码：12345678", "开票日期：2024年05月03日",
                                      "名称：示例有限公司", "价税合计 (小写) 314.00"})));
  EXPECT_TRUE(
      fs::exists(u8(archive() + "/2024-05/其他办公/2024-05-03_示例有限公司_314.00_12345678.pdf")));
  EXPECT_EQ(view().total, 314);
}

// A worker's run hands its last steps to the ledger save: the file is filed
// when the call returns, and the archived count never runs ahead of the rows
// saved in the ledger.
TEST_F(PipelineTest, QueuedRunsCountOnlySavedRows) {
  constexpr int kRuns = 6;
  for (int i = 0; i < kRuns; ++i) {
    const std::string number = std::to_string(87650000 + i);
    const std::string path = put("q" + std::to_string(i) + ".pdf",
                                 linesPDF(invoiceLines(number, "示例有限公司", "10.00")));
    processPDFAsync(path);
    EXPECT_FALSE(fs::exists(u8(path)));
    EXPECT_TRUE(fs::exists(
        u8(archive() + "/2024-05/其他办公/2024-05-03_示例有限公司_10.00_" + number + ".pdf")));
  }
  const std::string ledger = archive() + "/2024-05_报销汇总台账.xlsx";
  // A save refused because the ledger is open elsewhere keeps its rows for a
  // retry and says so: on Windows this test's own read can be that reader.
  const auto refused = [] {
    for (const core::LogEntry& e : view().log) {
      if (e.Level == "WARN") return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int64_t count = 0;
  while (count < kRuns && std::chrono::steady_clock::now() < deadline) {
    count = view().count;
    uint32_t saved = 0;
    if (core::Result<xlsx::Workbook> wb = xlsx::Workbook::open(ledger); wb.ok()) {
      const core::Result<uint32_t> rows = wb.value().rowCount("Sheet1");
      saved = rows.ok() ? rows.value() - 1 : 0;
    } else if (std::filesystem::exists(u8(ledger))) {
      continue;  // being replaced this moment (Windows lets no one open it then)
    }
    if (saved < count && refused()) break;
    // On a failure the runs still in flight are waited for below: a test
    // that left them running would take the next test's state.
    EXPECT_GE(saved, count);
    if (saved < count) break;
  }
  flushLedgers();
  const StateView v = view();
  EXPECT_EQ(v.count, kRuns);
  EXPECT_DOUBLE_EQ(v.total, 10.0 * kRuns);
  EXPECT_TRUE(v.processing.empty());
  // One line per run, and for a refused save its warning and the line that
  // reports the kept rows saved.
  ASSERT_EQ(v.log.size(), static_cast<size_t>(kRuns) + (refused() ? 2 : 0));
  EXPECT_EQ(v.log.back().Level, "OK");
  core::Result<xlsx::Workbook> wb = xlsx::Workbook::open(ledger);
  ASSERT_TRUE(wb.ok()) << wb.error();
  const core::Result<uint32_t> rows = wb.value().rowCount("Sheet1");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows.value(), static_cast<uint32_t>(kRuns) + 1);
}

}  // namespace
}  // namespace tallybox::invoice
