#include "invoice/ledger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../xlsx/openpyxl_reader.h"
#include "../xlsx/workbook_testing.h"
#include "common/file_identity.h"
#include "common/folder_lock_holder.h"
#include "common/host_programs.h"
#include "common/native_path.h"
#include "core/state.h"
#include "ledger_testing.h"
#include "platform/folder_lock.h"
#include "xlsx/workbook.h"

namespace tallybox::invoice {
namespace {

using tallybox::testutil::u8;

using tallybox::testing::fixture;
using tallybox::testing::ReadBack;
using tallybox::testing::ReadCell;
using tallybox::testing::readFile;
using tallybox::testing::readWithOpenpyxl;
using tallybox::testing::TempDir;
using tallybox::testing::writeFile;
using testing::invoice;
using testing::kEnHeader;
using testing::kEnLedger;
using testing::kZhHeader;
using testing::kZhLedger;
using testing::LedgerTest;
using testing::setLanguage;

TEST_F(LedgerTest, FirstAndSecondInvoiceOfAMonth) {
  const InvoiceInfo first = invoice("24320000000000000001", 106.00);
  const InvoiceInfo second = invoice("24320000000000000002", 58.50, "交通出行");
  appendToExcel(dir_.path(), first);
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_TRUE(rb.Warnings.empty()) << rb.Output;
  EXPECT_EQ(rb.Sheets, std::vector<std::string>{"Sheet1"});
  expectHeader(rb, kZhHeader);
  expectRow(rb, 2, first, "106");
  EXPECT_EQ(rb.lastRow("Sheet1"), 2);

  appendToExcel(dir_.path() + "/", second);
  rb = readWithOpenpyxl(ledger(kZhLedger));
  expectHeader(rb, kZhHeader);
  expectRow(rb, 2, first, "106");
  expectRow(rb, 3, second, "58.5");
  EXPECT_EQ(rb.lastRow("Sheet1"), 3);
  // The ledger, nothing else: no lock or temporary file beside it.
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{kZhLedger}));
}

TEST_F(LedgerTest, LanguageSwitchMidMonthStartsTheEnglishLedger) {
  appendToExcel(dir_.path(), invoice("11111111", 10));
  const std::string zhBefore = readFile(ledger(kZhLedger));
  // Recognised while Chinese was current: its category label is Chinese.
  const InvoiceInfo late = invoice("22222222", 20, "办公用品");
  setLanguage("en");
  appendToExcel(dir_.path(), late);
  EXPECT_EQ(readFile(ledger(kZhLedger)), zhBefore);
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const ReadBack rb = readWithOpenpyxl(ledger(kEnLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  expectHeader(rb, kEnHeader);
  expectRow(rb, 2, late, "20");
  EXPECT_EQ(rb.lastRow("Sheet1"), 2);
}

TEST_F(LedgerTest, AppendsBelowTheLastUsedRowOfAnExistingLedger) {
  const struct {
    const char* Fixture;
    int Row;
  } cases[] = {
      {"note_row40.xlsx", 41},   // ten used rows and a note typed into row 40
      {"emptied.xlsx", 1},       // content deleted by hand, formatting left
      {"lower_sheet1.xlsx", 4},  // the only sheet is "sheet1"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
    const ReadBack before = readWithOpenpyxl(fixture(c.Fixture));
    writeFile(ledger(kZhLedger), readFile(fixture(c.Fixture)));
    const InvoiceInfo info = invoice("33333333", 0);
    appendToExcel(dir_.path(), info);
    const ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
    ASSERT_TRUE(rb.Loaded) << rb.Output;
    const std::string sheet = rb.Sheets.front();
    ASSERT_EQ(rb.lastRow(sheet), c.Row);
    // Everything that was there stays; no header is added.
    for (const auto& [name, cells] : before.Cells) {
      for (const auto& [ref, cell] : cells) EXPECT_EQ(rb.cell(name, ref), cell) << name << ref;
    }
    const auto cellCount = [&](const ReadBack& b) {
      return b.Cells.count(sheet) != 0 ? b.Cells.at(sheet).size() : 0;
    };
    EXPECT_EQ(cellCount(rb), cellCount(before) + 7);
    const std::string r = std::to_string(c.Row);
    EXPECT_EQ(rb.cell(sheet, "C" + r), (ReadCell{'s', "33333333"}));
    EXPECT_EQ(rb.cell(sheet, "F" + r), (ReadCell{'n', "0"}));
  }
}

// LibreOffice reads a ledger we appended to without complaint: the new row
// sits between the used rows and the note, in the order Calc expects.
TEST_F(LedgerTest, LibreOfficeReadsAnAppendedLedger) {
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  if (system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
  writeFile(ledger(kZhLedger), readFile(fixture("libreoffice_ledger.xlsx")));
  appendToExcel(dir_.path(), invoice("24320000000000000041", 58.5));
  std::filesystem::copy_file(ledger(kZhLedger), dir_.file("appended.xlsx"));
  const std::string cmd =
      "cd '" + dir_.path() + "' && HOME='" + dir_.path() +
      "' timeout 120 soffice --headless --convert-to "
      "'csv:Text - txt - csv (StarCalc):44,34,76' appended.xlsx >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::vector<std::string> lines;
  std::istringstream csv(readFile(dir_.file("appended.csv")));
  for (std::string line; std::getline(csv, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 41u);
  EXPECT_EQ(lines[0], "归档时间,开票日期,发票号码,销售方名称,智能分类,价税合计(元),归档路径");
  EXPECT_EQ(lines[39], ",,,备注：五月的发票已全部交财务,,,");
  EXPECT_TRUE(
      lines[40].ends_with(",2024-05-03,24320000000000000041,北京某某餐饮有限公司,餐饮美食,58.5,"
                          "/archive/2024-05/餐饮美食/2024-05-03_x_24320000000000000041.pdf"))
      << lines[40];
}

// The English texts of the log entries of `level` that mention `text`.
std::vector<std::string> logLines(const std::string& level, const std::string& text) {
  std::vector<std::string> out;
  core::MutexLock lock(core::state.mu);
  for (const core::LogEntry& e : core::state.rawLogs) {
    if (e.Level == level && e.En.find(text) != std::string::npos) out.push_back(e.En);
  }
  return out;
}

// A ledger that can't take the row is left as it was, not even rewritten,
// and the row is kept for a later try with a warning, never dropped.
TEST_F(LedgerTest, KeepsTheRowOfWhatItCannotAppendTo) {
  const std::string full = tallybox::testing::zipBytes(tallybox::testing::workbookParts(
      tallybox::testing::sheetXML(R"(<row r="1048576"><c r="A1048576"><v>1</v></c></row>)")));
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Why;
  } cases[] = {
      {"empty file", "", "empty file"},
      {"sheet full", full, "the sheet is full"},
      {"not a workbook", "PK\x03\x04 but nothing more", "not a workbook"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    writeFile(ledger(kZhLedger), c.Bytes);
    const uint64_t before = testutil::fileIdentity(ledger(kZhLedger));
    ASSERT_NE(before, 0u);
    const size_t warnedBefore = logLines("WARN", kZhLedger).size();
    appendToExcel(dir_.path(), invoice("44444444", 1));
    EXPECT_EQ(readFile(ledger(kZhLedger)), c.Bytes);
    EXPECT_EQ(testutil::fileIdentity(ledger(kZhLedger)), before);  // not even rewritten
    const std::vector<QueuedLedgerRow> kept = queuedLedgerRows();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].InvoiceNo, "44444444");
    const std::vector<std::string> warned = logLines("WARN", kZhLedger);
    ASSERT_EQ(warned.size(), warnedBefore + 1);
    EXPECT_NE(warned.back().find(c.Why), std::string::npos) << warned.back();
    dropQueuedLedgerRows();
  }
}

// People rename the sheet: rows go to the first worksheet whatever its
// name, below its last used row.
TEST_F(LedgerTest, AppendsToARenamedFirstSheet) {
  writeFile(ledger(kZhLedger), readFile(fixture("no_sheet1.xlsx")));
  appendToExcel(dir_.path(), invoice("44444444", 1));
  EXPECT_TRUE(queuedLedgerRows().empty());
  core::Result<xlsx::Workbook> wb = xlsx::Workbook::open(ledger(kZhLedger));
  ASSERT_TRUE(wb.ok()) << wb.error();
  EXPECT_EQ(wb.value().firstSheetName().value(), "Data");
  EXPECT_EQ(wb.value().rowCount("Data").value(), 3u);
  const std::vector<std::string> numbers = wb.value().columnValues("Data", 3).value();
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), "44444444");
}

TEST_F(LedgerTest, FallbackNumberAndZeroAmountAreWrittenAsGiven) {
  const InvoiceInfo info = invoice("INV12345", 0);
  appendToExcel(dir_.path(), info);
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  expectRow(rb, 2, info, "0");
}

// A ledger path too long to save keeps its row queued, with a warning; a
// path one unit shorter is saved.
TEST_F(LedgerTest, TooLongALedgerPathKeepsItsRow) {
  // Folders whose ledger path is 207 and 208 UTF-16 code units long.
  const size_t room = 207 - xlsx::utf16Length(dir_.path() + "//" + kZhLedger);
  const std::string fits = dir_.file(std::string(room, 'd'));
  const std::string tooLong = dir_.file(std::string(room + 1, 'd'));
  ASSERT_EQ(xlsx::utf16Length(fits + "/" + kZhLedger), 207u);
  std::filesystem::create_directories(u8(fits));
  std::filesystem::create_directories(u8(tooLong));
  appendToExcel(fits, invoice("55555555", 1));
  EXPECT_TRUE(std::filesystem::exists(u8(fits + "/" + kZhLedger)));
  EXPECT_TRUE(queuedLedgerRows().empty());
  appendToExcel(tooLong, invoice("55555555", 1));
  EXPECT_TRUE(std::filesystem::is_empty(u8(tooLong)));
  ASSERT_EQ(queuedLedgerRows().size(), 1u);
  EXPECT_FALSE(logLines("WARN", "path is longer than 207 UTF-16 code units").empty());
  dropQueuedLedgerRows();

  appendToExcel(dir_.file("missing"), invoice("66666666", 1));
  EXPECT_FALSE(std::filesystem::exists(u8(dir_.file("missing"))));
}

// Concurrent appends, as a scan of forty PDFs of one month starts them: every
// row arrives, and a reader never sees a half-written ledger.
TEST_F(LedgerTest, ConcurrentAppendsLoseNoRow) {
  std::atomic<bool> done{false};
  std::atomic<int> opened{0}, failed{0};
  std::thread reader([&] {
    while (!done) {
      if (!std::filesystem::exists(u8(ledger(kZhLedger)))) continue;
      const auto wb = xlsx::Workbook::open(ledger(kZhLedger));
      // A half-written file would read as "not a workbook". Windows may
      // refuse the open itself while the file is being replaced: that is
      // no partial ledger.
      if (wb.ok()) {
        ++opened;
      } else if (!wb.error().starts_with("cannot open workbook: ")) {
        ++failed;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int i = 0; i < 40; ++i) {
    writers.emplace_back(
        [&, i] { appendToExcel(dir_.path(), invoice(std::to_string(100000000 + i), i)); });
  }
  for (std::thread& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0) << "opened " << opened << " times";

  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  expectHeader(rb, kZhHeader);
  EXPECT_EQ(rb.lastRow("Sheet1"), 41);
  const std::set<std::string> numbers = numbersUpTo(rb, 41);
  EXPECT_EQ(numbers.size(), 40u);
  EXPECT_EQ(*numbers.begin(), "100000000");
  EXPECT_EQ(*numbers.rbegin(), "100000039");
}

// Rows queued without waiting: saved together, in queue order, per ledger;
// each appender is told once its row's save has been tried, whether a flush
// or a save scheduled by the queue wrote it.
TEST_F(LedgerTest, QueuedRowsAreSavedInOrderAndReported) {
  std::atomic<int> told{0};
  for (int i = 0; i < 20; ++i) {
    InvoiceInfo info = invoice(std::to_string(300000000 + i), i);
    if (i % 2 == 1) info.YearMonth = "2024-06";
    appendToExcelAsync(dir_.path(), info, [&told] { ++told; });
  }
  const auto waitUntilTold = [&told](int n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (told < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return told.load();
  };
  // Every row is in its file when the flush returns; a save that a worker
  // began may still be telling its appenders.
  flushLedgers();
  for (const auto& [name, first] :
       {std::pair{"2024-05_报销汇总台账.xlsx", 0}, std::pair{"2024-06_报销汇总台账.xlsx", 1}}) {
    if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
    const ReadBack rb = readWithOpenpyxl(ledger(name));
    ASSERT_TRUE(rb.Loaded) << rb.Output;
    expectHeader(rb, kZhHeader);
    EXPECT_EQ(rb.lastRow("Sheet1"), 11) << name;
    for (int row = 2; row <= 11; ++row) {
      EXPECT_EQ(rb.cell("Sheet1", "C" + std::to_string(row)).Value,
                std::to_string(300000000 + first + 2 * (row - 2)))
          << name << " row " << row;
    }
  }

  EXPECT_EQ(waitUntilTold(20), 20);

  appendToExcelAsync(dir_.path(), invoice("300000099", 1), [&told] { ++told; });
  ASSERT_EQ(waitUntilTold(21), 21);
  const ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_EQ(rb.cell("Sheet1", "C12").Value, "300000099");
}

bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Another copy of the program holds the archive root's lock through two
// appends: their rows stay queued with one warning, land in order once it
// lets go (by the timer, with no further append), and are never written
// twice, also when the next append follows.
TEST_F(LedgerTest, RowsHeldByAnotherCopysLockLandOnceReleased) {
  setLedgerTiming(std::chrono::milliseconds(50), std::chrono::milliseconds(200));
  testutil::FolderLockHolder otherCopy(dir_.path());
  ASSERT_TRUE(otherCopy.held());
  const size_t warnedBefore = logLines("WARN", kZhLedger).size();

  appendToExcel(dir_.path(), invoice("77777701", 1));
  appendToExcel(dir_.path(), invoice("77777702", 2));
  EXPECT_FALSE(std::filesystem::exists(u8(ledger(kZhLedger))));
  const std::vector<std::string> warned = logLines("WARN", kZhLedger);
  ASSERT_EQ(warned.size(), warnedBefore + 1);
  EXPECT_NE(warned.back().find("may be open in another program"), std::string::npos);
  EXPECT_NE(warned.back().find("still held after 50 ms"), std::string::npos) << warned.back();

  otherCopy.release();
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(u8(ledger(kZhLedger))); }));
  EXPECT_TRUE(waitUntil([] { return !logLines("OK", "2 kept row(s) now saved").empty(); }));
  appendToExcel(dir_.path(), invoice("77777703", 3));

  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_EQ(rb.lastRow("Sheet1"), 4);
  for (int row = 2; row <= 4; ++row) {
    EXPECT_EQ(rb.cell("Sheet1", "C" + std::to_string(row)).Value,
              "7777770" + std::to_string(row - 1));
  }
  EXPECT_EQ(logLines("WARN", kZhLedger).size(), warnedBefore + 1);
}

// A ledger that can't be opened (here a folder bears its name) keeps its
// rows; the next append to it, once it can be written, saves them first.
TEST_F(LedgerTest, RowsHeldByAnUnopenableLedgerGoWithItsNextAppend) {
  std::filesystem::create_directory(u8(ledger(kZhLedger)));
  appendToExcel(dir_.path(), invoice("88888801", 1));
  EXPECT_TRUE(std::filesystem::is_directory(u8(ledger(kZhLedger))));
  std::filesystem::remove(u8(ledger(kZhLedger)));
  appendToExcel(dir_.path(), invoice("88888802", 2));
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_EQ(rb.lastRow("Sheet1"), 3);
  EXPECT_EQ(rb.cell("Sheet1", "C2").Value, "88888801");
  EXPECT_EQ(rb.cell("Sheet1", "C3").Value, "88888802");
}

// A ledger the program creates is laid out for reading: columns wide enough
// for their content, a bold, frozen, filtered header; data cells keep the
// General format. An existing ledger gets none of it.
TEST_F(LedgerTest, NewLedgerIsLaidOutForReadingAndOldOnesAreNot) {
  InvoiceInfo info = invoice("24320000000000000001", 1234.5);
  info.Seller = "中国石油天然气股份有限公司北京销售分公司";
  appendToExcel(dir_.path(), info);
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  const ReadBack rb = readWithOpenpyxl(ledger(kZhLedger));
  ASSERT_TRUE(rb.Loaded) << rb.Output;
  EXPECT_TRUE(rb.Warnings.empty()) << rb.Output;
  expectRow(rb, 2, info, "1234.5");
  const auto& widths = rb.Widths.at("Sheet1");
  ASSERT_EQ(widths.size(), 7u) << rb.Output;
  EXPECT_GE(widths.at("A"), 19);  // 2024-05-03 12:00:00
  EXPECT_GE(widths.at("C"), 20);  // twenty digits
  EXPECT_GE(widths.at("D"), 40);  // twenty ideographs, two widths each
  EXPECT_GE(widths.at("G"), static_cast<double>(info.TargetPath.size()) - 20);
  EXPECT_EQ(rb.Freeze.at("Sheet1"), "A2");
  EXPECT_EQ(rb.Filter.at("Sheet1"), "A1:G1");
  for (const char* ref : {"A1", "D1", "G1"}) {
    EXPECT_EQ(rb.Styles.at("Sheet1").at(ref), (std::pair<bool, std::string>{true, "General"}));
  }
  for (const char* ref : {"A2", "C2", "F2"}) {
    EXPECT_EQ(rb.Styles.at("Sheet1").at(ref), (std::pair<bool, std::string>{false, "General"}));
  }

  const std::string before = readFile(fixture("note_row40.xlsx"));
  writeFile(ledger(kEnLedger), before);
  setLanguage("en");
  appendToExcel(dir_.path(), invoice("24320000000000000002", 1));
  const ReadBack old = readWithOpenpyxl(fixture("note_row40.xlsx"));
  const ReadBack appended = readWithOpenpyxl(ledger(kEnLedger));
  ASSERT_TRUE(appended.Loaded) << appended.Output;
  EXPECT_EQ(appended.Widths, old.Widths);
  EXPECT_EQ(appended.Freeze, old.Freeze);
  EXPECT_EQ(appended.Filter, old.Filter);
}

// LibreOffice reads the new ledger's layout: the filter on the header, the
// bold header and the column widths. (A headless conversion keeps no view,
// so the frozen header is read back by openpyxl above only.)
TEST_F(LedgerTest, LibreOfficeReadsTheNewLedgersLayout) {
  if (!testutil::kHostProgramsRun) GTEST_SKIP() << testutil::kNoHostPrograms;
  if (system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
  appendToExcel(dir_.path(), invoice("24320000000000000041", 58.5));
  std::filesystem::copy_file(ledger(kZhLedger), dir_.file("laid_out.xlsx"));
  const std::string cmd = "cd '" + dir_.path() + "' && HOME='" + dir_.path() +
                          "' timeout 120 soffice --headless --convert-to ods laid_out.xlsx "
                          ">/dev/null 2>&1 && /usr/bin/python3 -c \"import sys, zipfile; "
                          "sys.stdout.buffer.write(zipfile.ZipFile('laid_out.ods')"
                          ".read('content.xml'))\" > content.xml";
  ASSERT_EQ(system(cmd.c_str()), 0);
  const std::string content = readFile(dir_.file("content.xml"));
  EXPECT_NE(content.find(R"(table:target-range-address="Sheet1.A1:Sheet1.G1")"), std::string::npos);
  EXPECT_NE(content.find(R"(table:display-filter-buttons="true")"), std::string::npos);
  EXPECT_NE(content.find(R"(fo:font-weight="bold")"), std::string::npos);
  std::set<std::string> widths;
  for (size_t at = content.find("style:column-width=\""); at != std::string::npos;
       at = content.find("style:column-width=\"", at + 1)) {
    widths.insert(content.substr(at, content.find('"', at + 20) - at));
  }
  EXPECT_GE(widths.size(), 5u) << content.substr(0, 2000);
}

}  // namespace
}  // namespace tallybox::invoice
