// The one process-wide state record, its mutex and the bilingual activity log.
// Every field of `state` but `mu` is guarded by `state.mu`, which is not
// reentrant: functions named *Locked require it held, and tr, addDualLog and
// the status document take it themselves. Clang checks both rules.
//
// The state has a version that moves on with every change: each hold of
// `mu` through MutexLock counts as one when it ends (core/mutex.h), so a
// change cannot go unseen; code that only reads holds `mu` through
// ReaderMutexLock, which Clang checks never writes.
#ifndef TALLYBOX_CORE_STATE_H_
#define TALLYBOX_CORE_STATE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/archived_invoices.h"
#include "core/mutex.h"

namespace tallybox::platform {
class DirWatcher;
}

namespace tallybox::core {

inline constexpr size_t kMaxLogEntries = 100;

struct LogEntry {
  std::string Time;   // HH:MM:SS, local time
  std::string Level;  // "OK", "WARN" or "ERR"
  std::string Zh;
  std::string En;
};

struct AppState {
  Mutex mu;
  // Guarded by mu.
  std::string Lang GUARDED_BY(mu) = "zh";
  bool Running GUARDED_BY(mu) = false;
  std::string WatchDir GUARDED_BY(mu);
  std::string OutputDir GUARDED_BY(mu);
  // The subfolder option stored with the folders by the last start.
  bool IncludeSubfolders GUARDED_BY(mu) = false;
  int64_t Count GUARDED_BY(mu) = 0;
  int64_t DupCount GUARDED_BY(mu) = 0;
  double TotalAmount GUARDED_BY(mu) = 0;
  std::vector<std::string> Logs GUARDED_BY(mu);
  std::vector<LogEntry> rawLogs GUARDED_BY(mu);
  // Ordered by bytes: the status document's order.
  std::map<std::string, bool> SeenNos GUARDED_BY(mu);
  std::map<std::string, bool> Processing GUARDED_BY(mu);  // absolute paths in flight
  // Photos and scans handed to the OCR worker since it was last idle, and
  // how many of those are done; both back to 0 when it runs dry.
  int64_t ScansQueued GUARDED_BY(mu) = 0;
  int64_t ScansDone GUARDED_BY(mu) = 0;
  std::shared_ptr<platform::DirWatcher> watcher GUARDED_BY(mu);
  // Not in the status document: the page reads it through its own route.
  ArchivedInvoices Archived GUARDED_BY(mu);
};

extern AppState state;

// True when `lang` selects English: exactly "en". Anything else is Chinese.
inline bool isEnglish(std::string_view lang) { return lang == "en"; }

// Returns `en` when the current language is "en", else `zh`.
// Takes mu; never call with mu held.
std::string tr(std::string_view zh, std::string_view en) EXCLUDES(state.mu);

// Reads the current language once. Takes mu.
std::string currentLang() EXCLUDES(state.mu);

// Appends a log entry stamped with the local time, keeps the newest 100 and
// re-renders. Takes mu; never call with mu held.
void addDualLog(std::string_view level, std::string_view zh, std::string_view en)
    EXCLUDES(state.mu);

// The state's version: equal versions mean an equal state, as far as the
// status document and this run's invoice list show it. Requires: mu held,
// at least for reading.
inline uint64_t stateVersionLocked() REQUIRES_SHARED(state.mu) { return state.mu.changeCount(); }

// Moves the version on for a change kept outside `state` that whoever
// follows the version should look at again (the ledger check's result).
// Takes mu; never call with mu held.
void markStateChanged() EXCLUDES(state.mu);

// Re-renders Logs from rawLogs in the current language.
void rebuildRenderedLogsLocked() REQUIRES(state.mu);

// HTML-escapes & < > " ' (as &amp; &lt; &gt; &#34; &#39;).
std::string escapeHTML(std::string_view s);

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_STATE_H_
