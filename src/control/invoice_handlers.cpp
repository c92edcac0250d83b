// handleInvoices: this run's archived invoices for the page's table, and
// the folder of one of them for the file manager.
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <httplib.h>

#include "control/handlers.h"
#include "control/polled_answer.h"
#include "core/archived_invoices.h"
#include "core/clock.h"
#include "core/state.h"
#include "platform/launch.h"
#include "platform/path.h"

namespace tallybox::control {
namespace {

namespace fs = std::filesystem;

// A decimal sequence number, or 0 for anything else (absent, signed, junk).
uint64_t parseSeq(const std::string& text) {
  uint64_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  return ec == std::errc() && ptr == end ? v : 0;
}

}  // namespace

void handleInvoices(const httplib::Request& r, httplib::Response& w) {
  uint64_t since = parseSeq(r.get_param_value("since"));
  uint64_t version = 0;
  std::string body;
  {
    core::ReaderMutexLock lock(core::state.mu);
    version = core::stateVersionLocked();
    // A number from the page's view of another run (the run id tells
    // the page so): send the whole list.
    if (since > core::state.Archived.lastSeq()) since = 0;
    // Built under mu so "last" and the entries are one snapshot; at most
    // kMaxArchivedInvoices short records, and none when the page holds
    // the newest.
    body = core::archivedInvoicesDocument(runId(), core::state.Archived.lastSeq(),
                                          core::state.Archived.lookCount(),
                                          core::state.Archived.newerThan(since));
  }
  const std::string tag = entityTag(
      std::string("i").append(std::to_string(version)).append("-").append(std::to_string(since)));
  answerPolled(r, w, tag, std::make_shared<const std::string>(std::move(body)), "application/json");
}

bool openArchivedFolder(uint64_t seq) {
  std::string path;
  {
    core::ReaderMutexLock lock(core::state.mu);
    for (const core::ArchivedInvoice& e : core::state.Archived.newerThan(seq - 1)) {
      if (e.Seq == seq) path = e.Path;
    }
  }
  if (path.empty()) return false;
  // Only the folder of a file this run filed, and only while it is a
  // folder: nothing the request names reaches the file manager.
  // UTF-8 all the way to the platform: the category folders are Chinese.
  std::error_code ec;
  const fs::path folder = platform::pathFromUTF8(path).parent_path();
  if (folder.empty() || !fs::is_directory(folder, ec)) return true;
  platform::openFileManager(platform::absoluteClean(platform::pathToUTF8(folder)));
  return true;
}

}  // namespace tallybox::control
