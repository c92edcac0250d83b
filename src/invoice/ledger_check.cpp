#include "invoice/ledger_check.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/executor.h"
#include "core/state.h"
#include "invoice/archive_listing.h"
#include "invoice/ledger.h"
#include "invoice/month_pack.h"
#include "invoice/number_claims.h"
#include "platform/heap.h"
#include "platform/path.h"
#include "platform/process_info.h"
#include "xlsx/workbook.h"

namespace tallybox::invoice {

using platform::joinClean;
using platform::pathFromUTF8;
using platform::pathToUTF8;
namespace fs = std::filesystem;
namespace {

constexpr uint32_t kNumberColumn = 3;
// A check waits for the runs of a scan to end, but not for ever.
constexpr std::chrono::minutes kLongestQuietWait{10};
constexpr std::chrono::milliseconds kQuietPoll{200};

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The values of `column` in the workbook's first worksheet, the one rows are
// appended to.
core::Result<std::vector<std::string>> firstSheetColumn(xlsx::Workbook& wb, uint32_t column) {
  const core::Result<std::string> sheet = wb.firstSheetName();
  if (!sheet.ok()) return sheet.status();
  return wb.columnValues(sheet.value(), column);
}

// The archive as listed, and the numbers still being filed once it was:
// an invoice listed is either among them or has its row queued or saved.
struct ArchiveView {
  std::map<std::string, std::vector<InvoiceInfo>> byMonth;
  std::set<std::string> beingFiled;
};

// Lists first, then reads the numbers being filed: a run that moved its
// file before the listing queues its row before it leaves that set. Takes
// state.mu briefly; call without ledgerMu.
ArchiveView viewArchive(const std::string& outputDir) {
  ArchiveView view;
  view.byMonth = archivedInvoices(outputDir);
  view.beingFiled = numbersBeingFiled();
  return view;
}

// Requires: ledgerMu held, so no save changes a ledger or takes queued rows
// while they are read, and the queue is read after `view` was taken.
LedgerCheck checkLedgersLocked(const std::string& outputDir, ArchiveView view) {
  LedgerCheck check;
  std::map<std::string, std::set<std::string>> queued;
  for (QueuedLedgerRow& row : queuedLedgerRows()) {
    queued[row.LedgerPath].insert(std::move(row.InvoiceNo));
  }
  for (auto& [month, invoices] : view.byMonth) {
    std::set<std::string> numbers;
    bool readable = true;
    for (const bool english : {false, true}) {
      const std::string name = ledgerFileName(month, english);
      const std::string path = joinClean({outputDir, name});
      if (const auto it = queued.find(path); it != queued.end()) {
        numbers.insert(it->second.begin(), it->second.end());
      }
      std::error_code ec;
      if (fs::symlink_status(pathFromUTF8(path), ec).type() == fs::file_type::not_found) continue;
      core::Result<xlsx::Workbook> wb = xlsx::Workbook::open(path);
      core::Result<std::vector<std::string>> column =
          wb.ok() ? firstSheetColumn(wb.value(), kNumberColumn)
                  : core::Result<std::vector<std::string>>(wb.status());
      if (!column.ok()) {
        check.Unreadable.push_back(name + ": " + column.error());
        readable = false;
        continue;
      }
      for (const std::string& value : column.value()) numbers.insert(trimmed(value));
    }
    if (!readable) continue;
    for (InvoiceInfo& info : invoices) {
      if (numbers.count(info.InvoiceNo) == 0 && view.beingFiled.count(info.InvoiceNo) == 0) {
        check.Missing.push_back(std::move(info));
      }
    }
  }
  return check;
}

// Whether the program replaces the file `name` through a temporary file
// beside it: a ledger or a print pack.
bool replacedThroughTemp(std::string_view name) {
  return (name.size() > 5 && name.ends_with(".xlsx")) || isPackFileName(name);
}

// Whether `name` is one of the program's temporary names, and its process
// id: ".tallybox-<pid>-<n>.part", "<name>.xlsx.tmp-<pid>-<n>" or
// "<print pack>.tmp-<pid>-<n>".
bool tempFileProcess(std::string_view name, uint64_t* pid) {
  std::string_view ids;
  if (name.starts_with(".tallybox-") && name.ends_with(".part")) {
    ids = name.substr(10, name.size() - 10 - 5);
  } else if (const size_t at = name.rfind(".tmp-");
             at != std::string_view::npos && replacedThroughTemp(name.substr(0, at))) {
    ids = name.substr(at + 5);
  } else {
    return false;
  }
  const size_t dash = ids.find('-');
  if (dash == std::string_view::npos || !isDigits(ids.substr(0, dash)) ||
      !isDigits(ids.substr(dash + 1))) {
    return false;
  }
  const auto [end, ec] = std::from_chars(ids.data(), ids.data() + dash, *pid);
  return ec == std::errc() && end == ids.data() + dash;
}

// Waits until no pipeline run is under way or waiting for a worker, so that
// an invoice between its move and its ledger row is not taken for missing.
void waitForQuiet() {
  const auto deadline = std::chrono::steady_clock::now() + kLongestQuietWait;
  while (std::chrono::steady_clock::now() < deadline) {
    bool busy = false;
    {
      core::ReaderMutexLock lock(core::state.mu);
      busy = !core::state.Processing.empty();
    }
    if (!busy && core::pipelineExecutor().waitingCount() == 0) return;
    std::this_thread::sleep_for(kQuietPoll);
  }
}

// The last check's result, and the background work under way.
struct CheckStore {
  std::mutex mu;
  std::condition_variable idle;
  std::string outputDir;    // Guarded by mu.
  size_t missing = 0;       // Guarded by mu.
  uint64_t generation = 0;  // Guarded by mu. Bumped by every new check.
  int running = 0;          // Guarded by mu.
};

CheckStore& store() {
  // Never torn down: a check may still run while the process exits.
  alignas(CheckStore) static unsigned char storage[sizeof(CheckStore)];
  static CheckStore* s = ::new (storage) CheckStore();
  return *s;
}

void logCheck(const LedgerCheck& check) {
  for (const std::string& why : check.Unreadable) {
    core::addDualLog("WARN", "⚠️ 无法读取台账，未核对该月: " + why,
                     "⚠️ Cannot read a ledger; its month was not checked: " + why);
  }
  if (!check.Missing.empty()) {
    const std::string n = std::to_string(check.Missing.size());
    core::addDualLog(
        "WARN", "⚠️ 台账核对: " + n + " 张已归档发票在台账中没有记录，可点击“补登台账”补登",
        "⚠️ Ledger check: " + n +
            " archived invoice(s) have no ledger row; use \"Add missing rows\" to add "
            "them");
  }
}

// Runs `work` on a thread of its own, counted for waitForArchiveChecks.
template <typename Work>
void runInBackground(Work work) {
  {
    std::lock_guard<std::mutex> lock(store().mu);
    ++store().running;
  }
  const auto body = [work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // A failure (out of memory) ends this check only.
    }
    // A check lists every archived invoice of the archive once.
    platform::releaseFreeHeap();
    // A page learns of the result through the state's version; before the
    // count goes down, as the process may end once it is zero.
    core::markStateChanged();
    std::lock_guard<std::mutex> lock(store().mu);
    --store().running;
    store().idle.notify_all();
  };
  try {
    std::thread(body).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(store().mu);
    --store().running;
    store().idle.notify_all();
  }
}

bool stillTheArchiveRoot(const std::string& outputDir) {
  core::ReaderMutexLock lock(core::state.mu);
  return core::state.OutputDir == outputDir;
}

// Stores and logs `check` unless a newer check began meanwhile or the
// archive root is no longer the one checked: its findings would name
// invoices of a folder no longer in use.
void keep(uint64_t generation, const std::string& outputDir, const LedgerCheck& check) {
  if (!stillTheArchiveRoot(outputDir)) return;
  {
    std::lock_guard<std::mutex> lock(store().mu);
    if (generation != store().generation) return;
    store().outputDir = outputDir;
    store().missing = check.Missing.size();
  }
  logCheck(check);
}

}  // namespace

LedgerCheck checkLedgers(const std::string& outputDir) {
  ArchiveView view = viewArchive(outputDir);
  core::MutexLock guard(ledgerMu);
  return checkLedgersLocked(outputDir, std::move(view));
}

size_t removeStrayTempFiles(const std::string& outputDir) {
  if (outputDir.empty()) return 0;
  const uint64_t self = platform::currentProcessId();
  size_t removed = 0;
  std::vector<fs::path> folders{pathFromUTF8(outputDir)};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    for (const auto& [entry, isFolder] : listEntries(folder)) {
      if (isFolder) {
        folders.push_back(entry);
        continue;
      }
      uint64_t pid = 0;
      // A file of this process, or of a copy still running, may be in use.
      if (!tempFileProcess(pathToUTF8(entry.filename()), &pid) || pid == self ||
          platform::processExists(pid)) {
        continue;
      }
      std::error_code ec;
      if (fs::remove(entry, ec)) ++removed;
    }
  }
  return removed;
}

void startArchiveCheck(const std::string& outputDir) {
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(store().mu);
    generation = ++store().generation;
    // The last result may be of another archive root; this check's replaces it.
    store().missing = 0;
  }
  runInBackground([outputDir, generation] {
    const size_t removed = removeStrayTempFiles(outputDir);
    if (removed > 0) {
      const std::string n = std::to_string(removed);
      core::addDualLog("OK", "🧹 已从归档目录清理 " + n + " 个残留临时文件",
                       "🧹 Removed " + n + " leftover temporary file(s) from the archive");
    }
    waitForQuiet();
    {
      // A later start or scan has begun its own check meanwhile.
      std::lock_guard<std::mutex> lock(store().mu);
      if (generation != store().generation) return;
    }
    keep(generation, outputDir, checkLedgers(outputDir));
  });
}

size_t missingLedgerRows() {
  std::lock_guard<std::mutex> lock(store().mu);
  return store().missing;
}

bool archiveCheckRunning() {
  std::lock_guard<std::mutex> lock(store().mu);
  return store().running > 0;
}

void startAddMissingLedgerRows() {
  std::string outputDir;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(store().mu);
    if (store().missing == 0) return;
    outputDir = store().outputDir;
    generation = ++store().generation;
  }
  runInBackground([outputDir, generation] {
    waitForQuiet();
    // Rows go only to the ledgers of the archive root in use.
    if (!stillTheArchiveRoot(outputDir)) return;
    const bool english = core::isEnglish(core::currentLang());
    std::vector<std::string> ledgers;
    size_t added = 0;
    {
      // One look at the ledgers and the queue, after the archive's, and the
      // rows queued before any save can change either: no invoice gets two
      // rows.
      ArchiveView view = viewArchive(outputDir);
      core::MutexLock guard(ledgerMu);
      LedgerCheck check = checkLedgersLocked(outputDir, std::move(view));
      added = check.Missing.size();
      ledgers = queueMissingRowsLocked(outputDir, english, std::move(check.Missing));
    }
    for (const std::string& path : ledgers) saveLedger(path);
    if (added > 0) {
      const std::string n = std::to_string(added);
      core::addDualLog("OK", "✅ 已补登 " + n + " 行台账",
                       "✅ Added " + n + " missing ledger row(s)");
    }
    keep(generation, outputDir, checkLedgers(outputDir));
  });
}

void waitForArchiveChecks() {
  std::unique_lock<std::mutex> lock(store().mu);
  store().idle.wait(lock, [] { return store().running == 0; });
}

}  // namespace tallybox::invoice
