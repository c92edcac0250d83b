#include "invoice/ledger.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/executor.h"
#include "core/no_destructor.h"
#include "core/state.h"
#include "invoice/ledger_lock.h"
#include "platform/path.h"
#include "xlsx/cell_ref.h"
#include "xlsx/workbook.h"

namespace tallybox::invoice {

core::Mutex ledgerMu;

namespace {

using platform::joinClean;
using platform::pathFromUTF8;

constexpr std::string_view kSheet = "Sheet1";
constexpr std::string_view kSuffixZh = "_报销汇总台账.xlsx";
constexpr std::string_view kSuffixEn = "_Invoice_Ledger.xlsx";

// Far longer than any save takes; a copy of the program stuck holding the
// lock costs this batch its rows instead of stalling every later one.
constexpr std::chrono::seconds kLockWait{10};

constexpr std::array<std::string_view, 7> kHeaderZh = {
    "归档时间", "开票日期", "发票号码", "销售方名称", "智能分类", "价税合计(元)", "归档路径"};
constexpr std::array<std::string_view, 7> kHeaderEn = {
    "Archived At", "Invoice Date", "Invoice No", "Seller", "Category", "Amount", "File Path"};

struct QueuedRow {
  std::string ArchivedAt;  // the local time of the append, column A
  InvoiceInfo Info;
  std::function<void()> Saved;
};

// The rows waiting for one workbook. The path carries the language's
// suffix, so one flag serves every row.
struct QueuedBook {
  bool English = false;
  std::vector<QueuedRow> Rows;
};

// Rows not yet taken by a save, by ledger path. A save takes ledgerMu, then
// this mu to take its rows; appenders take this mu alone, and only briefly.
struct RowQueue {
  core::Mutex mu;
  // Guarded by mu.
  std::map<std::string, QueuedBook> books GUARDED_BY(mu);
  bool saveAllPosted GUARDED_BY(mu) = false;
};

RowQueue& rowQueue() {
  // Never torn down: a save scheduled on a pipeline worker may still run
  // while the process exits.
  static core::NoDestructor<RowQueue> queue;
  return *queue;
}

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
      // A new workbook has Sheet1 and room for every header cell.
      (void)wb.setText(kSheet, col, 1, header[col - 1]);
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
bool writeRow(xlsx::Workbook& wb, uint32_t row, const QueuedRow& queued) {
  const InvoiceInfo& info = queued.Info;
  bool wrote = false;
  wrote |= wb.setText(kSheet, 1, row, queued.ArchivedAt).ok();
  wrote |= wb.setText(kSheet, 2, row, info.Date).ok();
  wrote |= wb.setText(kSheet, 3, row, info.InvoiceNo).ok();
  wrote |= wb.setText(kSheet, 4, row, info.Seller).ok();
  wrote |= wb.setText(kSheet, 5, row, info.Category).ok();
  wrote |= wb.setNumber(kSheet, 6, row, info.Amount).ok();
  wrote |= wb.setText(kSheet, 7, row, info.TargetPath).ok();
  return wrote;
}

// Appends `rows` in order below the last used row and saves once.
void saveRowsLocked(const std::string& excelPath, bool english, const std::vector<QueuedRow>& rows)
    REQUIRES(ledgerMu) {
  // ledgerMu orders the saves of this process; the file lock those of
  // another running copy. Without a lock file (an unwritable or missing
  // folder) the save goes on: it meets the same fate.
  core::Result<LedgerFileLock> fileLock = LedgerFileLock::open(excelPath + ".lock");
  if (fileLock.ok() && !fileLock.value().lock(kLockWait).ok()) return;

  bool created = false;
  std::optional<xlsx::Workbook> wb = openOrCreate(excelPath, english, &created);
  if (!wb) return;
  const core::Result<uint32_t> used = wb->rowCount(kSheet);
  uint64_t nextRow = (used.ok() ? used.value() : 0) + uint64_t{1};
  bool wrote = false;
  for (const QueuedRow& row : rows) {
    // Past the sheet's last row every cell is refused, as it is one by one.
    if (nextRow <= xlsx::kMaxRows) wrote |= writeRow(*wb, static_cast<uint32_t>(nextRow), row);
    ++nextRow;
  }
  // An existing workbook that got no cell (no Sheet1, or a full sheet) is
  // left as it was rather than written back unchanged.
  // A failed save costs these rows; nothing here can do better yet.
  if (created || wrote) (void)wb->save(excelPath);
  wb->close();
}

// Saves the rows queued for `excelPath` so far, then tells their appenders.
void saveQueued(const std::string& excelPath) {
  QueuedBook book;
  {
    core::MutexLock guard(ledgerMu);
    {
      RowQueue& queue = rowQueue();
      core::MutexLock lock(queue.mu);
      const auto it = queue.books.find(excelPath);
      if (it == queue.books.end()) return;
      book = std::move(it->second);
      queue.books.erase(it);
    }
    try {
      saveRowsLocked(excelPath, book.English, book.Rows);
    } catch (...) {
      // Out of memory or a library's exception: these rows are lost, and
      // their appenders are still told.
    }
  }
  for (QueuedRow& row : book.Rows) {
    try {
      if (row.Saved) row.Saved();
    } catch (...) {
      // One appender's failure must not keep the others waiting.
    }
    row.Saved = nullptr;
  }
}

// Saves every workbook with queued rows. `posted`: run as the task that
// enqueue posts when a burst ends, which a later burst may post again.
void saveAllQueued(bool posted) {
  std::vector<std::string> paths;
  {
    RowQueue& queue = rowQueue();
    core::MutexLock lock(queue.mu);
    if (posted) queue.saveAllPosted = false;
    for (const auto& entry : queue.books) paths.push_back(entry.first);
  }
  for (const std::string& path : paths) saveQueued(path);
}

enum class Drain { kLater, kNow };

// Queues the row; returns its ledger path, or nothing when the row is
// refused, after running `saved`. kLater schedules the save of a workbook
// whose queue was empty kLedgerGather ahead, while other pipeline runs wait
// for a worker; when none waits, the burst is over (or this is a lone
// invoice) and every queued row is saved at once.
std::optional<std::string> enqueue(const std::string& outputDir, InvoiceInfo info,
                                   std::function<void()> saved, Drain drain) {
  const bool english = core::isEnglish(core::currentLang());
  std::string excelPath =
      joinClean({outputDir, info.YearMonth + std::string(english ? kSuffixEn : kSuffixZh)});
  // The save would refuse this path; stop before a lock file is left behind.
  if (xlsx::utf16Length(excelPath) > xlsx::kMaxSavePathUnits) {
    if (saved) saved();
    return std::nullopt;
  }
  QueuedRow row{core::formatDateTime(core::localNow()), std::move(info), std::move(saved)};
  const bool burstOver = drain == Drain::kLater && core::pipelineExecutor().waitingCount() == 0;
  bool first = false;
  bool postSaveAll = false;
  {
    RowQueue& queue = rowQueue();
    core::MutexLock lock(queue.mu);
    QueuedBook& book = queue.books[excelPath];
    first = book.Rows.empty();
    book.English = english;
    book.Rows.push_back(std::move(row));
    if (burstOver && !queue.saveAllPosted) postSaveAll = queue.saveAllPosted = true;
  }
  if (postSaveAll) {
    core::pipelineExecutor().post([] { saveAllQueued(true); });
  } else if (first && drain == Drain::kLater) {
    core::pipelineExecutor().postAfter(kLedgerGather, [excelPath] { saveQueued(excelPath); });
  }
  return excelPath;
}

}  // namespace

void appendToExcel(const std::string& outputDir, InvoiceInfo info) {
  // Shared with the callback, which may run on another thread's save after
  // this one has stopped waiting for it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> saved = done->get_future();
  const std::optional<std::string> excelPath = enqueue(
      outputDir, std::move(info), [done] { done->set_value(); }, Drain::kNow);
  // Another appender's save may take this row along; then this one finds
  // nothing left and waits for that save's word.
  if (excelPath) saveQueued(*excelPath);
  saved.wait();
}

void appendToExcelAsync(const std::string& outputDir, InvoiceInfo info,
                        std::function<void()> saved) {
  enqueue(outputDir, std::move(info), std::move(saved), Drain::kLater);
}

void flushLedgers() {
  saveAllQueued(false);
  // A save that took its rows before this call finishes before ledgerMu is
  // free again.
  core::MutexLock wait(ledgerMu);
}

}  // namespace tallybox::invoice
