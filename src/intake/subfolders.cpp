#include "intake/subfolders.h"

#include <atomic>

namespace tallybox::intake {
namespace {

std::atomic<size_t> folderCap{0};  // 0: the default

}  // namespace

platform::TreeRules subfolderRules(const std::string& outputDir) {
  const size_t cap = folderCap.load();
  // An empty archive root files into the working folder.
  return platform::TreeRules{outputDir.empty() ? "." : outputDir,
                             cap == 0 ? platform::kMaxTreeFolders : cap};
}

void setFolderCapForTesting(size_t cap) { folderCap.store(cap); }

}  // namespace tallybox::intake
