#include "platform/folder_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/path.h"

namespace tallybox::platform {
namespace {

namespace fs = std::filesystem;

bool hiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

struct Pending {
  std::string path;
  std::string absolute;  // for the comparison with the SkipFolder
};

}  // namespace

std::string folderLimitText(const TreeRules& rules) {
  return "limit of " + std::to_string(rules.MaxFolders) + " folders";
}

core::Result<std::vector<FolderEntry>> listFolderEntries(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(pathFromUTF8(folder), ec);
  std::vector<FolderEntry> entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    FolderEntry e{pathToUTF8(it->path().filename()), EntryKind::kFile};
    std::error_code kindErr;
    if (it->is_directory(kindErr)) {
      e.kind = !hiddenName(e.name) && isPlainFolder(joinPath(folder, e.name)) ? EntryKind::kFolder
                                                                              : EntryKind::kLeftOut;
    }
    entries.push_back(std::move(e));
  }
  if (ec) return core::Result<std::vector<FolderEntry>>::Error(folder + ": " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

bool entersFolder(const std::string& path, const TreeRules& rules) {
  return !hiddenName(baseName(path)) && isPlainFolder(path) &&
         (rules.SkipFolder.empty() || !samePlace(path, rules.SkipFolder));
}

core::Result<TreeWalk> walkTree(const std::string& root, const TreeRules& rules,
                                const EnterFolder& enter, const VisitFile& file) {
  TreeWalk walk;
  const std::string skip =
      rules.SkipFolder.empty() ? std::string() : absoluteClean(rules.SkipFolder);
  const std::string absRoot = absoluteClean(root);
  // An archive root that is the watched folder itself holds nothing but the
  // archive below it.
  const bool descend = skip.empty() || !samePlace(absRoot, skip);
  std::vector<Pending> stack{{root, absRoot}};
  bool atRoot = true;
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    if (!atRoot && walk.folders >= rules.MaxFolders) {
      walk.leftOut = folder.path;
      break;
    }
    if (!enter(folder.path)) {
      if (atRoot) return walk;
      continue;
    }
    auto entries = listFolderEntries(folder.path);
    if (!entries.ok()) {
      if (atRoot) return entries.status();
      continue;
    }
    ++walk.folders;
    atRoot = false;
    size_t firstSub = stack.size();
    for (const FolderEntry& e : entries.value()) {
      if (e.kind == EntryKind::kFile) {
        if (!file(joinPath(folder.path, e.name))) return walk;
      } else if (e.kind == EntryKind::kFolder && descend) {
        Pending sub{joinPath(folder.path, e.name), joinPath(folder.absolute, e.name)};
        if (!skip.empty() && samePlace(sub.absolute, skip)) continue;
        stack.push_back(std::move(sub));
      }
    }
    // Taken from the back: the first name is walked first.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(firstSub), stack.end());
  }
  return walk;
}

}  // namespace tallybox::platform
