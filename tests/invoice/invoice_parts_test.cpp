#include "invoice/invoice_parts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/native_path.h"
#include "core/state.h"
#include "invoice/ledger.h"
#include "invoice/month_pack.h"
#include "invoice/pipeline.h"
#include "pdf/extract.h"
#include "pipeline_testing.h"
#include "platform/path.h"
#include "product_run.h"
#include "xlsx/workbook.h"

namespace tallybox::invoice {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runAsProduct;
using testing::StateView;
using testing::view;
using testing::writeFile;
using testutil::u8;

const fs::path kFixtures = fs::path(TALLYBOX_SOURCE_DIR) / "tests" / "fixtures" / "split";

std::string fixture(const std::string& name) {
  return readFile(platform::pathToUTF8(kFixtures / name));
}

const std::string kFirst = "24312000000000111111";
const std::string kSecond = "24312000000000222222";
const std::string kThird = "24312000000000333333";

TEST(InvoicePartsTest, PagesGroupIntoInvoices) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
    std::vector<InvoicePart> parts;  // empty: not split
  };
  const Case cases[] = {
      {"OnePage", {"A"}, {}},
      {"OneInvoiceOnEveryPage", {"A", "A", ""}, {}},
      {"NoNumberAnywhere", {"", ""}, {}},
      {"TwoInvoices", {"A", "B"}, {{0, 1, "A"}, {1, 1, "B"}}},
      {"DetailPageStaysWithItsInvoice",
       {"A", "B", "", "C"},
       {{0, 1, "A"}, {1, 2, "B"}, {3, 1, "C"}}},
      {"LeadingPagesJoinTheFirstInvoice", {"", "A", "", "B"}, {{0, 3, "A"}, {3, 1, "B"}}},
      {"NumberComingBackIsAPartOfItsOwn", {"A", "B", "A"}, {{0, 1, "A"}, {1, 1, "B"}, {2, 1, "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<InvoicePart> got = invoiceParts(c.numbers);
    ASSERT_EQ(got.size(), c.parts.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].firstPage, c.parts[i].firstPage) << i;
      EXPECT_EQ(got[i].pageCount, c.parts[i].pageCount) << i;
      EXPECT_EQ(got[i].number, c.parts[i].number) << i;
    }
  }
}

// The numbers come from each page's own text, a page of goods carrying none.
TEST(InvoicePartsTest, ReadsEachPagesNumber) {
  const core::Result<pdf::DocumentText> texts =
      pdf::extractPDFTexts(platform::pathToUTF8(kFixtures / "three_invoices.pdf"));
  ASSERT_TRUE(texts.ok()) << texts.error();
  EXPECT_EQ(pageNumbers(texts.value(), "zh"),
            (std::vector<std::string>{kFirst, kSecond, "", kThird}));
  const pdf::DocumentText& doc = texts.value();
  EXPECT_NE(pageRangeText(doc.contentOrder, doc.contentPageEnds, 2, 1).find("销货清单"),
            std::string::npos);
  EXPECT_EQ(pageRangeText(doc.contentOrder, doc.contentPageEnds, 3, 1).find("销货清单"),
            std::string::npos);
}

class SplitTest : public testing::PipelineTest {
 protected:
  void TearDown() override { dropQueuedLedgerRows(); }

  // The archived PDFs by the number that ends their names.
  std::map<std::string, std::string> archivedByNumber() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(u8(archive()), ec)) {
      const std::string name = platform::pathToUTF8(e.path().filename());
      if (!e.is_regular_file() || e.path().extension() != ".pdf") continue;
      const size_t cut = name.rfind('_');
      out[name.substr(cut + 1, name.size() - cut - 5)] = platform::pathToUTF8(e.path());
    }
    return out;
  }

  std::vector<std::string> ledgerNumbers() const {
    core::Result<xlsx::Workbook> wb =
        xlsx::Workbook::open(archive() + "/2024-05_报销汇总台账.xlsx");
    if (!wb.ok()) return {wb.error()};
    core::Result<std::vector<std::string>> numbers = wb.value().columnValues("Sheet1", 3);
    if (!numbers.ok()) return {numbers.error()};
    return std::vector<std::string>(numbers.value().begin() + 1, numbers.value().end());
  }
};

// The text of each page of a filed part, and so its page count.
std::vector<std::string> partPages(const std::string& path) {
  const core::Result<pdf::DocumentText> texts = pdf::extractPDFTexts(path);
  if (!texts.ok()) return {texts.error()};
  const pdf::DocumentText& doc = texts.value();
  std::vector<std::string> pages;
  for (size_t i = 0; i < doc.contentPageEnds.size(); ++i) {
    pages.emplace_back(pageRangeText(doc.contentOrder, doc.contentPageEnds, i, 1));
  }
  return pages;
}

// Each invoice is filed, counted and entered as its own, on the caller's
// thread and on the pipeline's workers alike; the detail page goes with
// its invoice, and the source goes once every part is in.
TEST_F(SplitTest, ThreeInvoicesFiledAsThree) {
  const std::pair<const char*, std::function<void(const std::string&)>> runs[] = {
      {"processPDF", processPDF},
      {"processPDFAsync", [](const std::string& p) { runAsProduct(p); }}};
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    fs::remove_all(u8(archive()));
    reset("zh", archive());
    const std::string source = put("merged.pdf", fixture("three_invoices.pdf"));

    run(source);

    EXPECT_FALSE(fs::exists(u8(source)));
    const std::map<std::string, std::string> filed = archivedByNumber();
    ASSERT_EQ(filed.size(), 3u);
    EXPECT_EQ(fs::path(u8(filed.at(kFirst))).filename(),
              u8("2024-05-06_示例餐饮管理有限公司_212.00_" + kFirst + ".pdf"));
    EXPECT_EQ(partPages(filed.at(kFirst)).size(), 1u);
    const std::vector<std::string> second = partPages(filed.at(kSecond));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[1].find("销货清单"), std::string::npos);
    EXPECT_EQ(partPages(filed.at(kThird)).size(), 1u);
    EXPECT_NE(partPages(filed.at(kThird))[0].find("示例酒店管理有限公司"), std::string::npos);
    EXPECT_EQ(ledgerNumbers(), (std::vector<std::string>{kFirst, kSecond, kThird}));
    const StateView v = view();
    EXPECT_EQ(v.count, 3);
    EXPECT_DOUBLE_EQ(v.total, 212.0 + 1356.0 + 480.0);
    EXPECT_EQ(v.dupCount, 0);
    EXPECT_TRUE(v.processing.empty());
    ASSERT_EQ(v.log.size(), 3u);
    for (const core::LogEntry& e : v.log) EXPECT_EQ(e.Level, "OK") << e.Zh;
  }
}

// A part whose number was archived before, or that comes twice in the
// file, is blocked; the others are filed and the source stays as it was,
// with one line saying why.
TEST_F(SplitTest, DuplicatePartKeepsTheSource) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> archivedBefore;
    std::vector<std::string> filed;
    std::string blocked;
    const char* of;
  };
  const Case cases[] = {
      {"ArchivedBefore", "three_invoices.pdf", {kSecond}, {kFirst, kThird}, kSecond, "2/3"},
      {"TwiceInTheFile", "twice.pdf", {}, {kFirst, kThird}, kFirst, "2/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(u8(archive()));
    reset("zh", archive());
    {
      core::MutexLock lock(core::state.mu);
      for (const std::string& n : c.archivedBefore) core::state.SeenNos[n] = true;
    }
    const std::string source = put("merged.pdf", fixture(c.file));

    runAsProduct(source);

    EXPECT_TRUE(readFile(source) == fixture(c.file));
    std::vector<std::string> filed;
    for (const auto& [number, path] : archivedByNumber()) filed.push_back(number);
    EXPECT_EQ(filed, c.filed);
    EXPECT_EQ(ledgerNumbers(), c.filed);
    const StateView v = view();
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(v.dupCount, 1);
    std::vector<core::LogEntry> warnings;
    for (const core::LogEntry& e : v.log) {
      if (e.Level != "OK") warnings.push_back(e);
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].Level, "WARN");
    EXPECT_EQ(warnings[0].Zh, "⚠️ 拆分归档 " + std::string(c.of) +
                                  " 张 [merged.pdf]，拦截重复发票 (号码: " + c.blocked +
                                  ")，原文件保留");
    EXPECT_EQ(warnings[0].En, "⚠️ Split and archived " + std::string(c.of) +
                                  " invoices [merged.pdf]; duplicate invoice blocked (No: " +
                                  c.blocked + "); the original stays");
  }
}

// One invoice over several pages (its number on two of them) is moved as
// it is, not rewritten; so is a print pack, whose pages hold many invoices:
// it stays where it is.
TEST_F(SplitTest, OneInvoiceAndPackAreNotSplit) {
  const std::string source = put("one.pdf", fixture("one_invoice.pdf"));
  runAsProduct(source);
  std::map<std::string, std::string> filed = archivedByNumber();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_TRUE(readFile(filed.at("24312000000000444444")) == fixture("one_invoice.pdf"));
  EXPECT_EQ(view().count, 1);

  runAsProduct(put("merged.pdf", fixture("three_invoices.pdf")));
  const MonthPack made = makeMonthPack("2024-05");
  ASSERT_TRUE(made.ok) << made.errorEn;
  const std::string pack = put("pack.pdf", readFile(made.path));
  const size_t archived = archivedByNumber().size();

  runAsProduct(pack);

  EXPECT_TRUE(readFile(pack) == readFile(made.path));
  EXPECT_EQ(archivedByNumber().size(), archived);
  const StateView v = view();
  EXPECT_EQ(v.count, 4);
  EXPECT_EQ(v.dupCount, 0);
}

}  // namespace
}  // namespace tallybox::invoice
