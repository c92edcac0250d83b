#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/path_text.h"
#include "invoice/twins.h"

namespace tallybox::invoice {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 3> kArchiveExts = {".pdf", ".ofd", ".xml"};
constexpr size_t kMinPieces = 4;
constexpr size_t kMinNumberBytes = 8;

void registerArchiveNameLocked(const fs::path& entry) REQUIRES(core::state.mu) {
  const std::string name = pathToUTF8(entry.filename());
  for (std::string_view ext : kArchiveExts) {
    if (!std::string_view(name).ends_with(ext)) continue;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
    size_t pieces = 1;
    for (char c : stem) pieces += c == '_' ? 1 : 0;
    if (pieces < kMinPieces) return;
    const std::string number(stem.substr(stem.rfind('_') + 1));
    if (number.size() < kMinNumberBytes) return;
    core::state.SeenNos[number] = true;
    noteArchivedLocked(number, TwinPlace{pathToUTF8(entry.parent_path()), std::string(stem)}, ext,
                       false);
    return;
  }
}

}  // namespace

void loadExistingRecords(const std::string& outputDir) {
  if (outputDir.empty()) return;
  const fs::path root = pathFromUTF8(outputDir);
  std::error_code ec;
  // The root is taken as the user named it, a link to a folder included
  // (the pipeline files into it through the link); links below it are not
  // followed.
  if (!fs::is_directory(root, ec)) {
    const fs::file_status st = fs::symlink_status(root, ec);
    if (!ec && fs::exists(st)) registerArchiveNameLocked(root);
    return;
  }
  // An explicit stack: no recursion however deep the tree, and a folder
  // that cannot be listed costs only its own entries.
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code entryEc;
      const fs::file_status st = it->symlink_status(entryEc);
      if (entryEc) continue;
      if (fs::is_directory(st)) {
        folders.push_back(it->path());
      } else {
        registerArchiveNameLocked(it->path());
      }
    }
    ec.clear();
  }
}

}  // namespace tallybox::invoice
