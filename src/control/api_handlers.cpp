// handleLang, handleClear and handleOpen: the language, the activity log and
// the archive folder.
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <httplib.h>

#include "control/handlers.h"
#include "control/request.h"
#include "core/state.h"
#include "platform/launch.h"
#include "platform/path.h"

namespace tallybox::control {
namespace {

namespace fs = std::filesystem;

// Creates `folder` with its missing parents, each new folder with the bits
// 0755 whatever the umask. Folders that already exist are left as they are.
// Failures are dropped: the caller only looks at what exists afterwards.
void makeFolders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::exists(folder, ec)) return;
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    if (fs::exists(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // A step may name a folder that exists after all ("new/.."): leave its
    // bits alone and go on.
    if (fs::create_directory(*it, ec)) {
      fs::permissions(*it, fs::perms(0755), fs::perm_options::replace, ec);
    } else if (ec) {
      return;
    }
  }
}

}  // namespace

void handleLang(const httplib::Request& r, httplib::Response& w) {
  const std::string lang = decodeFields(r.body, {"lang"})["lang"];
  {
    core::MutexLock lock(core::state.mu);
    if (lang == "en" || lang == "zh") {
      core::state.Lang = lang;
      // Re-rendered even when the code is unchanged: cheap, and the page
      // relies on the answer carrying lines in the language it asked for.
      core::rebuildRenderedLogsLocked();
    }
  }
  writeStateJSON(w);
}

void handleClear(const httplib::Request& /*r*/, httplib::Response& w) {
  {
    core::MutexLock lock(core::state.mu);
    core::state.rawLogs.clear();
    core::state.Logs.clear();
  }
  // addDualLog takes mu itself, so the lock above must be gone by now.
  core::addDualLog("OK", "日志已清空。", "Logs cleared.");
  writeStateJSON(w);
}

void handleOpen(const httplib::Request& r, httplib::Response& w) {
  // The page's table asks for one archived invoice's folder by its number
  // in this run's list; a request without one opens the archive root.
  const std::string invoice = decodeFields(r.body, {"invoice"})["invoice"];
  if (!invoice.empty() && invoice.find_first_not_of("0123456789") == std::string::npos &&
      invoice.size() < 20 && openArchivedFolder(std::stoull(invoice))) {
    w.status = 200;
    return;
  }
  std::string outputDir;
  {
    core::ReaderMutexLock lock(core::state.mu);
    outputDir = core::state.OutputDir;
  }
  const fs::path folder = platform::pathFromUTF8(outputDir);
  makeFolders(folder);
  // The stored path comes from the page. Only an existing folder is handed
  // on, and only in absolute form: a file path would make the file manager
  // open (or run) that file, and a path starting with "-" would be taken as
  // an option, "scheme:..." as an address.
  std::error_code ec;
  if (!folder.empty() && fs::is_directory(folder, ec)) {
    fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    // "archive/" names the same folder as "archive"; hand on the plain form.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    if (!ec) platform::openFileManager(platform::pathToUTF8(absolute));
  }
  // An empty 200: no body, and so no Content-Type either.
  w.status = 200;
}

}  // namespace tallybox::control
