#include "invoice/ledger.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/clock.h"
#include "core/state.h"
#include "invoice/ledger_lock.h"
#include "invoice/path_text.h"
#include "xlsx/workbook.h"

namespace tallybox::invoice {

std::mutex ledgerMu;

namespace {

constexpr std::string_view kSheet = "Sheet1";
constexpr std::string_view kSuffixZh = "_报销汇总台账.xlsx";
constexpr std::string_view kSuffixEn = "_Invoice_Ledger.xlsx";

// Far longer than any save takes; a copy of the program stuck holding the
// lock costs this append its row instead of stalling every later one.
constexpr std::chrono::seconds kLockWait{10};

constexpr std::array<std::string_view, 7> kHeaderZh = {
    "归档时间", "开票日期", "发票号码", "销售方名称", "智能分类", "价税合计(元)", "归档路径"};
constexpr std::array<std::string_view, 7> kHeaderEn = {
    "Archived At", "Invoice Date", "Invoice No", "Seller", "Category", "Amount", "File Path"};

// Opens the ledger at `excelPath`, or starts a new one with the header of
// the language when the file system says the path does not exist. Empty
// when an existing file can't be opened: it is never overwritten.
std::optional<xlsx::Workbook> openOrCreate(const std::string& excelPath, bool english,
                                           bool* created) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(pathFromUTF8(excelPath), ec);
  if (st.type() == std::filesystem::file_type::not_found) {
    xlsx::Workbook wb = xlsx::Workbook::create();
    const auto& header = english ? kHeaderEn : kHeaderZh;
    for (uint32_t col = 1; col <= header.size(); ++col) {
      wb.setText(kSheet, col, 1, header[col - 1]);
    }
    *created = true;
    return wb;
  }
  core::Result<xlsx::Workbook> opened = xlsx::Workbook::open(excelPath);
  if (!opened.ok()) return std::nullopt;
  return std::move(opened).value();
}

// Writes the record into `row`, left to right; a cell that can't be written
// is skipped. Returns whether any cell was written.
bool writeRow(xlsx::Workbook& wb, uint32_t row, const InvoiceInfo& info) {
  const std::string archivedAt = core::formatDateTime(core::localNow());
  bool wrote = false;
  wrote |= wb.setText(kSheet, 1, row, archivedAt).ok();
  wrote |= wb.setText(kSheet, 2, row, info.Date).ok();
  wrote |= wb.setText(kSheet, 3, row, info.InvoiceNo).ok();
  wrote |= wb.setText(kSheet, 4, row, info.Seller).ok();
  wrote |= wb.setText(kSheet, 5, row, info.Category).ok();
  wrote |= wb.setNumber(kSheet, 6, row, info.Amount).ok();
  wrote |= wb.setText(kSheet, 7, row, info.TargetPath).ok();
  return wrote;
}

}  // namespace

void appendToExcel(const std::string& outputDir, InvoiceInfo info) {
  const bool english = core::isEnglish(core::currentLang());
  const std::string excelPath =
      joinClean({outputDir, info.YearMonth + std::string(english ? kSuffixEn : kSuffixZh)});
  // The save would refuse this path; stop before a lock file is left behind.
  if (xlsx::utf16Length(excelPath) > xlsx::kMaxSavePathUnits) return;

  std::lock_guard<std::mutex> guard(ledgerMu);
  // ledgerMu orders the appends of this process; the file lock those of
  // another running copy. Without a lock file (an unwritable or missing
  // folder) the append goes on: its save meets the same fate.
  core::Result<LedgerFileLock> fileLock = LedgerFileLock::open(excelPath + ".lock");
  if (fileLock.ok() && !fileLock.value().lock(kLockWait).ok()) return;

  bool created = false;
  std::optional<xlsx::Workbook> wb = openOrCreate(excelPath, english, &created);
  if (!wb) return;
  const core::Result<uint32_t> rows = wb->rowCount(kSheet);
  const uint32_t nextRow = (rows.ok() ? rows.value() : 0) + 1;
  const bool wrote = writeRow(*wb, nextRow, info);
  // An existing workbook that got no cell (no Sheet1, or a full sheet) is
  // left as it was rather than written back unchanged.
  if (created || wrote) wb->save(excelPath);
  wb->close();
}

}  // namespace tallybox::invoice
