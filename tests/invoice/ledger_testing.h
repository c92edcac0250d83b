// The ledger's test fixture: a fresh archive root, the ledgers' names and
// headers, and a check of one written row.
#ifndef TALLYBOX_TESTS_INVOICE_LEDGER_TESTING_H_
#define TALLYBOX_TESTS_INVOICE_LEDGER_TESTING_H_

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "../xlsx/openpyxl_reader.h"
#include "../xlsx/workbook_testing.h"
#include "core/state.h"
#include "invoice/ledger.h"

namespace tallybox::invoice::testing {

using tallybox::testing::ReadBack;
using tallybox::testing::ReadCell;
using tallybox::testing::TempDir;

inline const char* const kZhLedger = "2024-05_报销汇总台账.xlsx";
inline const char* const kEnLedger = "2024-05_Invoice_Ledger.xlsx";
inline const std::vector<std::string> kZhHeader = {
    "归档时间", "开票日期", "发票号码", "销售方名称", "智能分类", "价税合计(元)", "归档路径"};
inline const std::vector<std::string> kEnHeader = {
    "Archived At", "Invoice Date", "Invoice No", "Seller", "Category", "Amount", "File Path"};

inline void setLanguage(const char* lang) {
  core::MutexLock lock(core::state.mu);
  core::state.Lang = lang;
}

inline InvoiceInfo invoice(const std::string& no, double amount,
                           const std::string& category = "餐饮美食") {
  InvoiceInfo info;
  info.FileName = "in.pdf";
  info.InvoiceNo = no;
  info.Date = "2024-05-03";
  info.YearMonth = "2024-05";
  info.Amount = amount;
  info.Seller = "北京某某餐饮有限公司";
  info.Category = category;
  info.TargetPath = "/archive/2024-05/" + category + "/2024-05-03_x_" + no + ".pdf";
  return info;
}

class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override { setLanguage("zh"); }
  void TearDown() override {
    setLanguage("zh");
    dropQueuedLedgerRows();
    setLedgerTiming(std::chrono::seconds(10), std::chrono::seconds(10));
  }

  std::string ledger(const char* name) const { return dir_.file(name); }

  // Checks row `row` of Sheet1 against `info`, column A being the time of
  // the append.
  static void expectRow(const ReadBack& rb, int row, const InvoiceInfo& info,
                        const std::string& amount) {
    const std::string r = std::to_string(row);
    const ReadCell stamp = rb.cell("Sheet1", "A" + r);
    EXPECT_EQ(stamp.Kind, 's') << "A" << r;
    EXPECT_EQ(stamp.Value.size(), 19u) << stamp.Value;  // YYYY-MM-DD HH:MM:SS
    EXPECT_EQ(stamp.Value.substr(4, 1) + stamp.Value.substr(7, 1) + stamp.Value.substr(10, 1) +
                  stamp.Value.substr(13, 1) + stamp.Value.substr(16, 1),
              "-- ::");
    EXPECT_EQ(rb.cell("Sheet1", "B" + r), (ReadCell{'s', info.Date}));
    EXPECT_EQ(rb.cell("Sheet1", "C" + r), (ReadCell{'s', info.InvoiceNo}));
    EXPECT_EQ(rb.cell("Sheet1", "D" + r), (ReadCell{'s', info.Seller}));
    EXPECT_EQ(rb.cell("Sheet1", "E" + r), (ReadCell{'s', info.Category}));
    EXPECT_EQ(rb.cell("Sheet1", "F" + r), (ReadCell{'n', amount}));
    EXPECT_EQ(rb.cell("Sheet1", "G" + r), (ReadCell{'s', info.TargetPath}));
  }
  // The invoice numbers (column C) of Sheet1's rows 2 to `lastRow`, each once.
  static std::set<std::string> numbersUpTo(const ReadBack& rb, int lastRow) {
    std::set<std::string> numbers;
    for (int row = 2; row <= lastRow; ++row) {
      const std::string r = std::to_string(row);  // "C" + temporary: GCC 12 -Wrestrict
      numbers.insert(rb.cell("Sheet1", "C" + r).Value);
    }
    return numbers;
  }
  static void expectHeader(const ReadBack& rb, const std::vector<std::string>& header) {
    for (size_t i = 0; i < header.size(); ++i) {
      const std::string ref = std::string(1, static_cast<char>('A' + i)) + "1";
      EXPECT_EQ(rb.cell("Sheet1", ref), (ReadCell{'s', header[i]})) << ref;
    }
  }

  TempDir dir_;
};

}  // namespace tallybox::invoice::testing

#endif  // TALLYBOX_TESTS_INVOICE_LEDGER_TESTING_H_
