#include "invoice/ledger.h"

#include <algorithm>
#include <array>
#include <atomic>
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
#include "core/utf8.h"
#include "invoice/archive.h"
#include "platform/folder_lock.h"
#include "platform/path.h"
#include "xlsx/cell_ref.h"
#include "xlsx/workbook.h"

namespace tallybox::invoice {

core::Mutex ledgerMu;

namespace {

using platform::baseName;
using platform::joinClean;
using platform::pathFromUTF8;

constexpr std::string_view kSheet = "Sheet1";
constexpr std::string_view kSuffixZh = "_报销汇总台账.xlsx";
constexpr std::string_view kSuffixEn = "_Invoice_Ledger.xlsx";

// Far longer than any save takes; a copy of the program stuck holding the
// lock delays this batch's rows instead of stalling every later one.
std::atomic<int64_t> lockWaitMs{10000};
// How long held rows wait before their ledger is tried again by itself.
std::atomic<int64_t> retryDelayMs{10000};
// An exit grants the whole flush a few seconds only.
constexpr std::chrono::milliseconds kExitLockWait{2000};

constexpr std::array<std::string_view, 7> kHeaderZh = {
    "归档时间", "开票日期", "发票号码", "销售方名称", "智能分类", "价税合计(元)", "归档路径"};
constexpr std::array<std::string_view, 7> kHeaderEn = {
    "Archived At", "Invoice Date", "Invoice No", "Seller", "Category", "Amount", "File Path"};

struct QueuedRow {
  std::string ArchivedAt;  // the local time of the append, column A
  InvoiceInfo Info;
  std::function<void()> Saved;
  bool Held = false;  // a save of this row has failed before
};

// The rows waiting for one workbook. The path carries the language's
// suffix, so one flag serves every row.
struct QueuedBook {
  bool English = false;
  std::string Folder;  // the archive root, whose lock guards the file
  std::vector<QueuedRow> Rows;
  bool Failing = false;            // the last save failed and was reported
  bool AppendRetryPosted = false;  // an append has scheduled a retry
};

// Rows not yet taken by a save, by ledger path. A save takes ledgerMu, then
// this mu to take its rows; appenders take this mu alone, and only briefly.
// Rows whose save failed go back to the front of their book.
struct RowQueue {
  core::Mutex mu;
  std::map<std::string, QueuedBook> books GUARDED_BY(mu);
  bool saveAllPosted GUARDED_BY(mu) = false;
  bool retryPosted GUARDED_BY(mu) = false;
};

RowQueue& rowQueue() {
  // Never torn down: a save scheduled on a pipeline worker may still run
  // while the process exits.
  static core::NoDestructor<RowQueue> queue;
  return *queue;
}

// How wide a text shows, in the widths of a digit: East Asian ideographs
// and full-width forms take two.
size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const uint32_t cp = core::decodeUTF8(text, i, &len);
    width += (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                     (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                     (cp >= 0xFFE0 && cp <= 0xFFE6)
                 ? 2
                 : 1;
    i += len;
  }
  return width;
}

// Column widths that show the header (with room for its filter button) and
// the rows of the first save whole; a later, longer text still fits the
// cell, only cut on screen.
std::vector<double> columnWidths(const std::array<std::string_view, 7>& header,
                                 const std::vector<QueuedRow>& rows) {
  constexpr size_t kFilterButton = 4;
  constexpr size_t kPadding = 2;
  constexpr size_t kWidest = 120;
  std::array<size_t, 7> widest{};
  for (size_t col = 0; col < header.size(); ++col) {
    widest[col] = displayWidth(header[col]) + kFilterButton;
  }
  for (const QueuedRow& row : rows) {
    const InvoiceInfo& info = row.Info;
    const std::array<std::string_view, 7> texts = {
        row.ArchivedAt, info.Date,          info.InvoiceNo, info.Seller,
        info.Category,  std::string_view(), info.TargetPath};
    for (size_t col = 0; col < texts.size(); ++col) {
      const size_t w = col == 5 ? formatAmount(info.Amount).size() : displayWidth(texts[col]);
      widest[col] = std::max(widest[col], w + kPadding);
    }
  }
  std::vector<double> widths;
  for (size_t w : widest) widths.push_back(static_cast<double>(std::min(w, kWidest)));
  return widths;
}

// Opens the ledger at `excelPath`, or starts a new one laid out for reading,
// with the header of the language, when the file system says the path does
// not exist. Fails when an existing file can't be opened: it is never
// overwritten.
core::Result<xlsx::Workbook> openOrCreate(const std::string& excelPath, bool english,
                                          const std::vector<QueuedRow>& rows, bool* created) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(pathFromUTF8(excelPath), ec);
  if (st.type() == std::filesystem::file_type::not_found) {
    const auto& header = english ? kHeaderEn : kHeaderZh;
    xlsx::Workbook wb = xlsx::Workbook::create(
        xlsx::SheetLayout{columnWidths(header, rows), static_cast<uint32_t>(header.size())});
    for (uint32_t col = 1; col <= header.size(); ++col) {
      // A new sheet takes any cell of its first row.
      (void)wb.setText(kSheet, col, 1, header[col - 1]);
    }
    *created = true;
    return wb;
  }
  return xlsx::Workbook::open(excelPath);
}

// Writes the record into `row` of `sheet`, left to right. Fails at the
// first cell that can't be written.
core::Status writeRow(xlsx::Workbook& wb, std::string_view sheet, uint32_t row,
                      const QueuedRow& queued) {
  const InvoiceInfo& info = queued.Info;
  const std::array<std::string_view, 5> texts = {queued.ArchivedAt, info.Date, info.InvoiceNo,
                                                 info.Seller, info.Category};
  for (uint32_t col = 1; col <= texts.size(); ++col) {
    if (core::Status st = wb.setText(sheet, col, row, texts[col - 1]); !st.ok()) return st;
  }
  if (core::Status st = wb.setNumber(sheet, 6, row, info.Amount); !st.ok()) return st;
  return wb.setText(sheet, 7, row, info.TargetPath);
}

// Appends `rows` in order below the last used row of the workbook's first
// worksheet, whatever its name, and saves once. Fails, leaving the file as
// it was, when the rows did not all reach the file: the lock is held by
// another copy of the program, the file can't be read (another program
// holds it open), it has no worksheet, a cell can't be written (the sheet
// is full) or the save failed (the path is too long, the disk is full).
core::Status saveRowsLocked(const std::string& excelPath, const QueuedBook& book,
                            std::chrono::milliseconds lockWait) REQUIRES(ledgerMu) {
  // ledgerMu orders the saves of this process; the folder lock those of
  // another running copy. A folder that can't be locked (it is missing)
  // lets the save go on: it meets the same fate.
  core::Result<platform::FolderLock> folderLock =
      platform::FolderLock::acquire(book.Folder, lockWait);
  if (platform::FolderLock::heldElsewhere(folderLock.status())) return folderLock.status();

  bool created = false;
  core::Result<xlsx::Workbook> wb = openOrCreate(excelPath, book.English, book.Rows, &created);
  if (!wb.ok()) return wb.status();
  const core::Result<std::string> sheet = wb.value().firstSheetName();
  if (!sheet.ok()) return sheet.status();
  const core::Result<uint32_t> used = wb.value().rowCount(sheet.value());
  if (!used.ok()) return used.status();
  uint64_t nextRow = used.value() + uint64_t{1};
  for (const QueuedRow& row : book.Rows) {
    if (nextRow > xlsx::kMaxRows) {
      return core::Status::Error("cannot append a row: " + excelPath + ": the sheet is full");
    }
    core::Status st = writeRow(wb.value(), sheet.value(), static_cast<uint32_t>(nextRow++), row);
    if (!st.ok()) return st;
  }
  core::Status saved = wb.value().save(excelPath);
  wb.value().close();
  return saved;
}

void postRetry();

// Puts the rows of a failed save back ahead of those queued meanwhile.
// Returns whether the book was failing already (its warning was given).
bool requeue(const std::string& excelPath, QueuedBook book) {
  RowQueue& queue = rowQueue();
  core::MutexLock lock(queue.mu);
  QueuedBook& queued = queue.books[excelPath];
  const bool wasFailing = queued.Failing || book.Failing;
  for (QueuedRow& row : book.Rows) row.Held = true;
  book.Rows.insert(book.Rows.end(), std::make_move_iterator(queued.Rows.begin()),
                   std::make_move_iterator(queued.Rows.end()));
  queued.Rows = std::move(book.Rows);
  queued.English = book.English;
  queued.Folder = std::move(book.Folder);
  queued.Failing = true;
  return wasFailing;
}

void logHeld(const std::string& excelPath, size_t rows, const std::string& why) {
  const std::string name = baseName(excelPath);
  const std::string n = std::to_string(rows);
  core::addDualLog("WARN",
                   "⚠️ 台账 [" + name + "] 暂时无法保存（可能正被其他程序打开），" + n +
                       " 行已保留，将自动重试: " + why,
                   "⚠️ Ledger [" + name +
                       "] could not be saved (it may be open in another program); " + n +
                       " row(s) kept and retried automatically: " + why);
}

void logLanded(const std::string& excelPath, size_t rows) {
  const std::string name = baseName(excelPath);
  const std::string n = std::to_string(rows);
  core::addDualLog("OK", "✅ 台账 [" + name + "] 已保存此前保留的 " + n + " 行",
                   "✅ Ledger [" + name + "]: " + n + " kept row(s) now saved");
}

// Saves the rows queued for `excelPath` so far, then tells their appenders,
// whatever the save did. Rows whose save failed stay queued, are reported
// once, and are tried again at the ledger's next append and by a timer.
void saveQueued(const std::string& excelPath, std::chrono::milliseconds lockWait) {
  std::vector<std::function<void()>> told;
  core::Status saved;
  size_t rows = 0;
  size_t held = 0;
  bool report = false;
  {
    core::MutexLock guard(ledgerMu);
    QueuedBook book;
    {
      RowQueue& queue = rowQueue();
      core::MutexLock lock(queue.mu);
      const auto it = queue.books.find(excelPath);
      if (it == queue.books.end()) return;
      book = std::move(it->second);
      queue.books.erase(it);
    }
    try {
      saved = saveRowsLocked(excelPath, book, lockWait);
    } catch (...) {
      // Out of memory or a library's exception: the file is unchanged, as
      // every save replaces it whole or not at all.
      saved = core::Status::Error("cannot save workbook: " + excelPath + ": internal error");
    }
    for (QueuedRow& row : book.Rows) {
      if (row.Saved) told.push_back(std::move(row.Saved));
      row.Saved = nullptr;
      held += row.Held ? 1 : 0;
    }
    rows = book.Rows.size();
    // Still under ledgerMu, so no other save takes these rows out of order.
    if (!saved.ok()) report = !requeue(excelPath, std::move(book));
  }
  // Appenders log and count: never with ledgerMu held.
  for (auto& tell : told) {
    try {
      tell();
    } catch (...) {
      // One appender's failure must not keep the others waiting.
    }
  }
  if (!saved.ok()) {
    if (report) logHeld(excelPath, rows, saved.error());
    postRetry();
  } else if (held > 0) {
    logLanded(excelPath, held);
  }
}

std::chrono::milliseconds lockWait() { return std::chrono::milliseconds(lockWaitMs.load()); }

// Saves every workbook with queued rows. `posted`: run as the task that
// enqueue posts when a burst ends, which a later burst may post again.
void saveAllQueued(bool posted, std::chrono::milliseconds wait) {
  std::vector<std::string> paths;
  {
    RowQueue& queue = rowQueue();
    core::MutexLock lock(queue.mu);
    if (posted) queue.saveAllPosted = false;
    for (const auto& entry : queue.books) paths.push_back(entry.first);
  }
  for (const std::string& path : paths) saveQueued(path, wait);
}

// Tries again every ledger whose last save failed.
void retryFailing() {
  std::vector<std::string> paths;
  {
    RowQueue& queue = rowQueue();
    core::MutexLock lock(queue.mu);
    queue.retryPosted = false;
    for (const auto& [path, book] : queue.books) {
      if (book.Failing) paths.push_back(path);
    }
  }
  for (const std::string& path : paths) saveQueued(path, lockWait());
}

void postRetry() {
  {
    RowQueue& queue = rowQueue();
    core::MutexLock lock(queue.mu);
    if (queue.retryPosted) return;
    queue.retryPosted = true;
  }
  core::pipelineExecutor().postAfter(std::chrono::milliseconds(retryDelayMs.load()),
                                     [] { retryFailing(); });
}

enum class Drain { kLater, kNow };

// Queues the row; returns its ledger path. kLater schedules the save of a workbook
// whose queue was empty (or held only rows of failed saves) kLedgerGather
// ahead, while other pipeline runs wait for a worker; when none waits, the
// burst is over (or this is a lone invoice) and every queued row is saved
// at once.
std::string enqueue(const std::string& outputDir, QueuedRow row, Drain drain, bool english) {
  std::string excelPath = joinClean({outputDir, ledgerFileName(row.Info.YearMonth, english)});
  const bool burstOver = drain == Drain::kLater && core::pipelineExecutor().waitingCount() == 0;
  bool postSave = false;
  bool postSaveAll = false;
  {
    RowQueue& queue = rowQueue();
    core::MutexLock lock(queue.mu);
    QueuedBook& book = queue.books[excelPath];
    postSave = book.Rows.empty() || (book.Failing && !book.AppendRetryPosted);
    if (book.Failing) book.AppendRetryPosted = true;
    book.English = english;
    book.Folder = joinClean({outputDir});
    book.Rows.push_back(std::move(row));
    if (burstOver && !queue.saveAllPosted) postSaveAll = queue.saveAllPosted = true;
  }
  if (postSaveAll) {
    core::pipelineExecutor().post([] { saveAllQueued(true, lockWait()); });
  } else if (postSave && drain == Drain::kLater) {
    core::pipelineExecutor().postAfter(kLedgerGather,
                                       [excelPath] { saveQueued(excelPath, lockWait()); });
  }
  return excelPath;
}

QueuedRow newRow(InvoiceInfo info, std::function<void()> saved) {
  return QueuedRow{core::formatDateTime(core::localNow()), std::move(info), std::move(saved)};
}

}  // namespace

void appendToExcel(const std::string& outputDir, InvoiceInfo info) {
  // Shared with the callback, which may run on another thread's save after
  // this one has stopped waiting for it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> saved = done->get_future();
  const std::string excelPath =
      enqueue(outputDir, newRow(std::move(info), [done] { done->set_value(); }), Drain::kNow,
              core::isEnglish(core::currentLang()));
  // Another appender's save may take this row along; then this one finds
  // nothing left and waits for that save's word.
  saveQueued(excelPath, lockWait());
  saved.wait();
}

void appendToExcelAsync(const std::string& outputDir, InvoiceInfo info,
                        std::function<void()> saved) {
  enqueue(outputDir, newRow(std::move(info), std::move(saved)), Drain::kLater,
          core::isEnglish(core::currentLang()));
}

void flushLedgers() {
  saveAllQueued(false, kExitLockWait);
  // A save that took its rows before this call finishes before ledgerMu is
  // free again.
  core::MutexLock wait(ledgerMu);
}

std::string ledgerFileName(const std::string& yearMonth, bool english) {
  return yearMonth + std::string(english ? kSuffixEn : kSuffixZh);
}

void setLedgerTiming(std::chrono::milliseconds lockWait, std::chrono::milliseconds retryDelay) {
  lockWaitMs = lockWait.count();
  retryDelayMs = retryDelay.count();
}

std::vector<QueuedLedgerRow> queuedLedgerRows() {
  std::vector<QueuedLedgerRow> out;
  RowQueue& queue = rowQueue();
  core::MutexLock lock(queue.mu);
  for (const auto& [path, book] : queue.books) {
    for (const QueuedRow& row : book.Rows) out.push_back({path, row.Info.InvoiceNo});
  }
  return out;
}

std::vector<std::string> queueMissingRowsLocked(const std::string& outputDir, bool english,
                                                std::vector<InvoiceInfo> rows) {
  std::vector<std::string> paths;
  for (InvoiceInfo& info : rows) {
    std::string path = enqueue(outputDir, newRow(std::move(info), {}), Drain::kNow, english);
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

void saveLedger(const std::string& excelPath) { saveQueued(excelPath, lockWait()); }

void dropQueuedLedgerRows() {
  RowQueue& queue = rowQueue();
  core::MutexLock lock(queue.mu);
  queue.books.clear();
}

}  // namespace tallybox::invoice
