#include "intake/scan.h"

#include <string>
#include <vector>

#include "core/executor.h"
#include "core/result.h"
#include "core/state.h"
#include "intake/pdf_name.h"
#include "intake/pipeline_runner.h"
#include "intake/subfolders.h"
#include "invoice/archive.h"
#include "invoice/ledger_check.h"
#include "platform/file_ops.h"
#include "platform/folder_tree.h"
#include "platform/path.h"

namespace tallybox::intake {
namespace {

// Invoice files to run, in the order found: directly in `watchDir`, or in
// its tree. Fails with "<watchDir>: <reason>"; a tree cut short by the folder
// cap names its first folder left out in `*leftOut`.
core::Result<std::vector<std::string>> findInvoiceFiles(const std::string& watchDir,
                                                        const platform::TreeRules* tree,
                                                        std::string* leftOut) {
  std::vector<std::string> files;
  if (tree == nullptr) {
    auto entries = platform::listFolderEntries(watchDir);
    if (!entries.ok()) return entries.status();
    for (const platform::FolderEntry& e : entries.value()) {
      if (e.kind == platform::EntryKind::kFile && isInvoiceFileName(e.name)) {
        files.push_back(platform::joinPath(watchDir, e.name));
      }
    }
    return files;
  }
  const auto walk = platform::walkTree(
      watchDir, *tree, [](const std::string&) { return true; },
      [&](const std::string& file) {
        if (isInvoiceFileName(file)) files.push_back(file);
        return true;
      });
  if (!walk.ok()) return walk.status();
  *leftOut = walk.value().leftOut;
  return files;
}

}  // namespace

void scanWatchFolder(bool includeSubfolders) {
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
  core::addDualLog("OK", "⚡ 开始扫描目录中的存量 PDF...",
                   "⚡ Scanning existing PDFs in watch folder...");
  // Its findings follow the scan's own line in the log.
  invoice::startArchiveCheck(outputDir);
  const platform::TreeRules rules = subfolderRules(outputDir);
  std::string leftOut;
  const auto files = findInvoiceFiles(watchDir, includeSubfolders ? &rules : nullptr, &leftOut);
  if (!files.ok()) {
    core::addDualLog("ERR", "读取目录失败: " + files.error(),
                     "Failed to read directory: " + files.error());
    return;
  }
  for (const std::string& path : files.value()) {
    core::pipelineExecutor().post([path] { runPipeline(path); });
  }
  if (!leftOut.empty()) {
    const std::string why = platform::folderLimitText(rules);
    core::addDualLog("WARN",
                     "⚠️ 子文件夹过多，未能全部扫描（" + why + "）：自 " +
                         leftOut + " 起的文件夹未扫描",
                     "⚠️ Too many subfolders to scan them all (" + why + "): folders from " +
                         leftOut + " on were not scanned");
  }
}

}  // namespace tallybox::intake
