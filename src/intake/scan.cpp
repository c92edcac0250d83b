#include "intake/scan.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/executor.h"
#include "core/result.h"
#include "core/state.h"
#include "intake/pdf_name.h"
#include "intake/pipeline_runner.h"
#include "invoice/archive.h"
#include "invoice/ledger_check.h"
#include "platform/dir_watcher.h"
#include "platform/file_ops.h"
#include "platform/path.h"

namespace tallybox::intake {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  bool isFolder = false;
};

// Entries of `folder` sorted by name in ascending byte order. A link counts
// as what it points to, so a link to a folder is skipped like a folder.
// Fails with "<folder>: <reason>", also when the listing breaks off midway.
core::Result<std::vector<Entry>> listFolder(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(platform::pathFromUTF8(folder), ec);
  std::vector<Entry> entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kindErr;
    entries.push_back(
        Entry{platform::pathToUTF8(it->path().filename()), it->is_directory(kindErr)});
  }
  if (ec) return core::Result<std::vector<Entry>>::Error(folder + ": " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

void scanWatchFolder() {
  std::string watchDir;
  std::string outputDir;
  {
    core::MutexLock lock(core::state.mu);
    watchDir = core::state.WatchDir;
    outputDir = core::state.OutputDir;
    if (watchDir.empty()) return;
    invoice::beginRegistryRebuildLocked();
  }
  (void)platform::createFolders(outputDir);  // a failure shows at filing
  invoice::loadExistingRecords(outputDir);
  invoice::startArchiveCheck(outputDir);
  core::addDualLog("OK", "⚡ 开始扫描目录中的存量 PDF...",
                   "⚡ Scanning existing PDFs in watch folder...");
  const auto entries = listFolder(watchDir);
  if (!entries.ok()) {
    core::addDualLog("ERR", "读取目录失败: " + entries.error(),
                     "Failed to read directory: " + entries.error());
    return;
  }
  for (const Entry& e : entries.value()) {
    if (e.isFolder || !isInvoiceFileName(e.name)) continue;
    core::pipelineExecutor().post(
        [path = platform::joinPath(watchDir, e.name)] { runPipeline(path); });
  }
}

}  // namespace tallybox::intake
