#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "core/no_destructor.h"
#include "core/state.h"
#include "invoice/archive.h"
#include "invoice/archive_listing.h"
#include "invoice/twins.h"
#include "platform/heap.h"
#include "platform/path.h"

namespace tallybox::invoice {
namespace fs = std::filesystem;
namespace {

// Numbers moved into SeenNos per hold of mu: a status poll waits for at most
// one such batch, not for the whole registry.
constexpr size_t kMergeBatch = 4096;

using Numbers = std::map<std::string, bool>;

// One archived file: its number, where it lies and its format.
struct FiledFormat {
  std::string number;
  size_t folder;  // index into Found::folders
  std::string stem;
  std::string_view extension;
};

// What a walk of the archive found. A folder's files are listed together,
// so each folder's path is kept once.
struct Found {
  Numbers numbers;
  std::vector<std::string> folders;
  std::vector<FiledFormat> files;
};

// Rebuilds begun and not yet merged; the gate waits while there are any.
int rebuildsRunning GUARDED_BY(core::state.mu) = 0;

core::CondVar& registryIdle() {
  // Never torn down: a run may wait at the gate while the process exits.
  static core::NoDestructor<core::CondVar> idle;
  return *idle;
}

void registerArchiveName(const fs::path& entry, Found* found) {
  const std::string name = platform::pathToUTF8(entry.filename());
  const std::optional<ArchiveName> archived = splitArchiveName(name);
  if (!archived) return;
  const std::string number(archived->number);
  found->numbers[number] = true;
  std::string folder = platform::pathToUTF8(entry.parent_path());
  if (found->folders.empty() || found->folders.back() != folder) {
    found->folders.push_back(std::move(folder));
  }
  found->files.push_back(FiledFormat{number, found->folders.size() - 1, std::string(archived->stem),
                                     archived->extension});
}

// The numbers of the archived files under `outputDir`. Reads only the file
// system; takes no lock.
void walkArchive(const std::string& outputDir, Found* found) {
  if (outputDir.empty()) return;
  const fs::path root = platform::pathFromUTF8(outputDir);
  std::error_code ec;
  // The root is taken as the user named it, a link to a folder included
  // (the pipeline files into it through the link); links below it are not
  // followed.
  if (!fs::is_directory(root, ec)) {
    const fs::file_status st = fs::symlink_status(root, ec);
    if (!ec && fs::exists(st)) registerArchiveName(root, found);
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
        registerArchiveName(it->path(), found);
      }
    }
    ec.clear();
  }
}

// Moves `found` into SeenNos and the twin records a batch at a time, then
// ends the rebuild. Both number maps are sorted, so each insert hinted at the
// previous one's successor is mostly constant time.
void mergeAndEnd(Found* found) {
  Numbers& numbers = found->numbers;
  size_t nextFile = 0;
  for (;;) {
    core::MutexLock lock(core::state.mu);
    auto hint = core::state.SeenNos.begin();
    for (size_t n = 0; n < kMergeBatch && !numbers.empty(); ++n) {
      hint = std::next(core::state.SeenNos.insert(hint, numbers.extract(numbers.begin())));
    }
    for (size_t n = 0; n < kMergeBatch && nextFile < found->files.size(); ++n, ++nextFile) {
      FiledFormat& f = found->files[nextFile];
      noteArchivedLocked(f.number, TwinPlace{found->folders[f.folder], std::move(f.stem)},
                         f.extension, false);
    }
    if (!numbers.empty() || nextFile < found->files.size()) continue;
    if (--rebuildsRunning == 0) registryIdle().notifyAll();
    return;
  }
}

// Lays the found numbers out in memory in their own order. The walk meets
// them in the folders' order, so their map's nodes lie scattered; these
// nodes become SeenNos's, which the status document reads in number order,
// and scattered they cost a cache miss each: a document of 100,000 numbers
// took twice as long per byte as one of 10,000. Copied in order, node and
// number side by side, they are read at the memory's speed.
void layOutInOrder(Numbers* numbers) {
  Numbers inOrder;
  for (const auto& [number, seen] : *numbers) inOrder.emplace_hint(inOrder.end(), number, seen);
  *numbers = std::move(inOrder);
}

}  // namespace

void beginRegistryRebuildLocked() { ++rebuildsRunning; }

void loadExistingRecords(const std::string& outputDir) {
  {
    Found found;
    try {
      walkArchive(outputDir, &found);
      layOutInOrder(&found.numbers);
    } catch (const std::exception&) {
      // Out of memory part way: what was found is still added, and the
      // rebuild must end for the gate to open.
    }
    mergeAndEnd(&found);
  }
  // The walk's lists held every archived file's number and place once more.
  platform::releaseFreeHeap();
}

void awaitRegistryLocked() {
  while (rebuildsRunning > 0) registryIdle().wait(core::state.mu);
}

}  // namespace tallybox::invoice
