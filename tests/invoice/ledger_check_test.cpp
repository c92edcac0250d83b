#include "invoice/ledger_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../xlsx/openpyxl_reader.h"
#include "../xlsx/workbook_testing.h"
#include "common/host_programs.h"
#include "common/native_path.h"
#include "core/state.h"
#include "invoice/ledger.h"
#include "invoice/number_claims.h"
#include "platform/path.h"
#include "platform/process_info.h"

namespace tallybox::invoice {
namespace {

using tallybox::testutil::u8;

using tallybox::testing::ReadBack;
using tallybox::testing::readWithOpenpyxl;
using tallybox::testing::TempDir;
using tallybox::testing::writeFile;

void setLanguage(const char* lang) {
  core::MutexLock lock(core::state.mu);
  core::state.Lang = lang;
}

void setArchiveRoot(const std::string& root) {
  core::MutexLock lock(core::state.mu);
  core::state.OutputDir = root;
}

class LedgerCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { setArchiveRoot(dir_.path()); }
  void TearDown() override {
    setLanguage("zh");
    setArchiveRoot("");
    dropQueuedLedgerRows();
  }

  // Files an empty stand-in for an archived PDF; returns its path.
  std::string archive(const std::string& month, const std::string& category,
                      const std::string& name) const {
    const std::string folder = dir_.path() + "/" + month + "/" + category;
    std::filesystem::create_directories(u8(folder));
    writeFile(folder + "/" + name, "%PDF-");
    return folder + "/" + name;
  }

  // Appends a row for an invoice number as the pipeline would.
  void row(const std::string& month, const std::string& number) const {
    InvoiceInfo info;
    info.InvoiceNo = number;
    info.Date = month + "-01";
    info.YearMonth = month;
    info.Seller = "s";
    info.Category = "c";
    appendToExcel(dir_.path(), info);
  }

  static std::vector<std::string> numbers(const LedgerCheck& check) {
    std::vector<std::string> out;
    for (const InvoiceInfo& info : check.Missing) out.push_back(info.InvoiceNo);
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir_;
};

// Archived invoices count as recorded when their number is in column C of
// either language's ledger of their month or queued for one; a ledger that
// can't be read leaves its month out and is reported; names that are no
// archive names are not invoices.
TEST_F(LedgerCheckTest, FindsArchivedInvoicesWithoutARow) {
  archive("2024-05", "餐饮美食", "2024-05-03_北京_某某_餐饮_106.00_24320000000000000001.pdf");
  archive("2024-05", "交通出行", "2024-05-04_滴滴出行_58.50_24320000000000000002.pdf");
  archive("2024-05", "Transport", "2024-05-05_Didi_12.00_24320000000000000003.pdf");
  archive("2024-05", "交通出行", "2024-05-06_short_1.00_1234567.pdf");  // number too short
  archive("2024-05", "交通出行", "notes_about_may.pdf");                // three pieces
  archive("2024-06", "办公用品", "2024-06-01_某店_9.90_24320000000000000004.pdf");
  archive("2024-07", "办公用品", "2024-07-01_某店_1.00_24320000000000000005.pdf");
  // Format twins are one invoice, its row naming the PDF; an OFD alone
  // is an invoice too.
  archive("2024-06", "办公用品", "2024-06-02_某店_5.00_24320000000000000007.xml");
  archive("2024-06", "办公用品", "2024-06-02_某店_5.00_24320000000000000007.pdf");
  archive("2024-06", "办公用品", "2024-06-02_某店_5.00_24320000000000000007.ofd");
  archive("2024-06", "办公用品", "2024-06-03_某店_6.00_24320000000000000009.ofd");
  archive("misc", "x", "2024-08-01_某店_1.00_24320000000000000006.pdf");  // not a month
  row("2024-05", "24320000000000000002");
  setLanguage("en");
  row("2024-05", "24320000000000000003");
  writeFile(dir_.file("2024-07_Invoice_Ledger.xlsx"), "");  // unreadable

  const LedgerCheck check = checkLedgers(dir_.path());
  EXPECT_EQ(numbers(check),
            (std::vector<std::string>{"24320000000000000001", "24320000000000000004",
                                      "24320000000000000007", "24320000000000000009"}));
  for (const InvoiceInfo& info : check.Missing) {
    if (info.InvoiceNo == "24320000000000000007") {
      EXPECT_TRUE(info.FileName.ends_with(".pdf")) << info.FileName;
    }
  }
  ASSERT_EQ(check.Unreadable.size(), 1u);
  EXPECT_EQ(check.Unreadable[0].rfind("2024-07_Invoice_Ledger.xlsx: not a workbook", 0), 0u)
      << check.Unreadable[0];
  const auto it = std::find_if(check.Missing.begin(), check.Missing.end(),
                               [](const InvoiceInfo& i) { return i.YearMonth == "2024-05"; });
  ASSERT_NE(it, check.Missing.end());
  EXPECT_EQ(it->Date, "2024-05-03");
  EXPECT_EQ(it->Seller, "北京_某某_餐饮");
  EXPECT_EQ(it->Amount, 106.0);
  EXPECT_EQ(it->Category, "餐饮美食");
  EXPECT_EQ(it->TargetPath,
            platform::joinClean({dir_.path(), "2024-05", "餐饮美食", it->FileName}));
  // Reading changed nothing.
  EXPECT_EQ(tallybox::testing::readFile(dir_.file("2024-07_Invoice_Ledger.xlsx")), "");
}

// The add action writes one row per missing invoice into the current
// language's ledger of its month, and a second action finds nothing to add.
TEST_F(LedgerCheckTest, AddsMissingRowsOnceOnRequest) {
  archive("2024-05", "餐饮美食", "2024-05-03_某某餐饮_106.00_24320000000000000001.pdf");
  archive("2024-05", "餐饮美食", "2024-05-04_某某餐饮_58.50_24320000000000000002.pdf");
  row("2024-05", "24320000000000000002");
  startArchiveCheck(dir_.path());
  waitForArchiveChecks();
  EXPECT_EQ(missingLedgerRows(), 1u);
  // Without the action nothing is added.
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  EXPECT_EQ(readWithOpenpyxl(dir_.file("2024-05_报销汇总台账.xlsx")).lastRow("Sheet1"), 2);

  setLanguage("en");
  startAddMissingLedgerRows();
  waitForArchiveChecks();
  EXPECT_EQ(missingLedgerRows(), 0u);
  startAddMissingLedgerRows();
  waitForArchiveChecks();
  const ReadBack rb = readWithOpenpyxl(dir_.file("2024-05_Invoice_Ledger.xlsx"));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_EQ(rb.lastRow("Sheet1"), 2);
  EXPECT_EQ(rb.cell("Sheet1", "A2").Value.size(), 19u);
  EXPECT_EQ(rb.cell("Sheet1", "B2").Value, "2024-05-03");
  EXPECT_EQ(rb.cell("Sheet1", "C2").Value, "24320000000000000001");
  EXPECT_EQ(rb.cell("Sheet1", "D2").Value, "某某餐饮");
  EXPECT_EQ(rb.cell("Sheet1", "E2").Value, "餐饮美食");
  EXPECT_EQ(rb.cell("Sheet1", "F2"), (tallybox::testing::ReadCell{'n', "106"}));
  EXPECT_EQ(rb.cell("Sheet1", "G2").Value,
            dir_.path() + "/2024-05/餐饮美食/2024-05-03_某某餐饮_106.00_24320000000000000001.pdf");
}

// An invoice in the archive whose run has yet to queue its row is not
// missing: its row is on the way.
TEST_F(LedgerCheckTest, NumbersBeingFiledAreNotMissing) {
  const std::string number = "24320000000000000011";
  {
    core::MutexLock lock(core::state.mu);
    claimNumberLocked(number, TwinPlace{dir_.path() + "/2024-05/餐饮美食", "x"}, ".pdf");
  }
  archive("2024-05", "餐饮美食", "2024-05-03_某某餐饮_106.00_" + number + ".pdf");
  EXPECT_TRUE(checkLedgers(dir_.path()).Missing.empty());
  settleNumber(number);  // settled without a row: now it is missing
  EXPECT_EQ(numbers(checkLedgers(dir_.path())), std::vector<std::string>{number});
  releaseNumber(number);
}

// A check of an archive root that is no longer in use keeps and logs
// nothing, and rows are never added to that root's ledgers.
TEST_F(LedgerCheckTest, CheckOfAFormerArchiveRootIsDropped) {
  archive("2024-05", "餐饮美食", "2024-05-03_某某餐饮_106.00_24320000000000000001.pdf");
  startArchiveCheck(dir_.path());
  waitForArchiveChecks();
  ASSERT_EQ(missingLedgerRows(), 1u);
  setArchiveRoot(dir_.file("elsewhere"));
  startAddMissingLedgerRows();
  waitForArchiveChecks();
  EXPECT_FALSE(std::filesystem::exists(u8(dir_.file("2024-05_报销汇总台账.xlsx"))));

  archive("2024-06", "餐饮美食", "2024-06-03_某某餐饮_6.00_24320000000000000002.pdf");
  size_t warningsBefore = 0;
  {
    core::MutexLock lock(core::state.mu);
    warningsBefore = core::state.rawLogs.size();
  }
  startArchiveCheck(dir_.path());
  waitForArchiveChecks();
  core::MutexLock lock(core::state.mu);
  EXPECT_EQ(core::state.rawLogs.size(), warningsBefore);
}

// Only the program's own temporary names, and only those of processes that
// no longer run, are removed, at any depth.
TEST_F(LedgerCheckTest, RemovesOnlyStrayTemporaryFilesOfEndedProcesses) {
  // Above Linux's largest process id, and far above any Windows gives out.
  const std::string dead = std::to_string(0x7ffffff0);
  const std::string self = std::to_string(platform::currentProcessId());
  const std::string month = dir_.path() + "/2024-05/餐饮美食";
  std::filesystem::create_directories(u8(month));
  const std::vector<std::string> gone = {
      month + "/.tallybox-" + dead + "-3.part",
      dir_.file("2024-05_报销汇总台账.xlsx.tmp-" + dead + "-0"),
      dir_.file("2024-05_报销打印包.pdf.tmp-" + dead + "-0"),
      dir_.file("2024-05_Reimbursement_Pack.pdf.tmp-" + dead + "-7"),
  };
  const std::vector<std::string> kept = {
      month + "/.tallybox-" + self + "-4.part",  // this process's own
      dir_.file("2024-05_报销汇总台账.xlsx.tmp-" + self + "-1"),
      month + "/.tallybox-x-4.part",          // not the pattern
      dir_.file("notes.tmp-" + dead + "-1"),  // not a ledger's
      dir_.file("2024-05_报销打印包.pdf.tmp-" + self + "-1"),
      dir_.file("2024-05_报销打印包.pdf"),
      dir_.file("notes.pdf.tmp-" + dead + "-1"),  // not a pack's
      month + "/.tallybox-" + dead + "-3.part.pdf",
  };
  for (const auto& p : gone) writeFile(p, "x");
  for (const auto& p : kept) writeFile(p, "x");
  EXPECT_EQ(removeStrayTempFiles(dir_.path()), gone.size());
  for (const auto& p : gone) EXPECT_FALSE(std::filesystem::exists(u8(p))) << p;
  for (const auto& p : kept) EXPECT_TRUE(std::filesystem::exists(u8(p))) << p;
}

}  // namespace
}  // namespace tallybox::invoice
