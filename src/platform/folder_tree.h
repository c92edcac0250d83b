// The tree under a watch folder that intake looks into: the folder itself
// and its subfolders at any depth, except hidden folders (a name starting
// with "."; on Windows also the hidden attribute), links to folders
// (symbolic links; on Windows also junctions and other reparse points), so
// that no walk loops, and the archive root wherever it lies in the tree. The
// backlog scan and the directory watcher's tree watch go by these rules.
// Thread-safe: nothing here keeps state between calls.
#ifndef TALLYBOX_PLATFORM_FOLDER_TREE_H_
#define TALLYBOX_PLATFORM_FOLDER_TREE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallybox::platform {

// Folders one tree takes at most, its root included: a watch costs the
// system a little per folder, and a messenger's folder holds a few hundred.
inline constexpr size_t kMaxTreeFolders = 10000;

struct TreeRules {
  // Never entered: the archive root, compared with each folder as a
  // cleaned absolute path (letter case ignored on Windows). When it is the
  // tree's root itself, no subfolder is entered. Empty: no such folder.
  std::string SkipFolder;
  // Most folders one walk (or one tree watch) enters, its root included.
  size_t MaxFolders = kMaxTreeFolders;
};

// Why folders were left out past rules.MaxFolders: "limit of N folders".
std::string folderLimitText(const TreeRules& rules);

// One entry of a folder listing.
enum class EntryKind {
  kFile,     // anything not a folder; a link counts as what it leads to
  kFolder,   // a folder a walk enters (unless it is the SkipFolder)
  kLeftOut,  // a hidden folder, a link to a folder, a junction
};

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kFile;
};

// The entries of `folder`, sorted by name in ascending byte order, "." and
// ".." left out. Fails with "<folder>: <system's reason>", also when the
// listing breaks off midway.
core::Result<std::vector<FolderEntry>> listFolderEntries(const std::string& folder);

// True when `path` is a folder itself: not a link to one, not a junction,
// not marked hidden by the system (Windows' hidden attribute). The name is
// not looked at. False when `path` cannot be looked at (gone already).
bool isPlainFolder(const std::string& path);

// True when a walk enters the folder `path` found in a folder it entered:
// a plain folder whose name does not start with "." and that is not the
// SkipFolder. For a folder that comes into a watched tree.
bool entersFolder(const std::string& path, const TreeRules& rules);

// True when the two paths name the same place once made absolute and
// cleaned: byte for byte on Linux, letter case ignored on Windows.
bool samePlace(std::string_view a, std::string_view b);

struct TreeWalk {
  size_t folders = 0;   // folders entered, the root included
  std::string leftOut;  // the first folder MaxFolders kept out; empty if none
};

// Called for each folder before it is listed; false leaves it unlisted (and
// its subfolders unvisited), with no count against MaxFolders.
using EnterFolder = std::function<bool(const std::string& folder)>;
// Called for each file of a folder entered; false ends the walk at once.
using VisitFile = std::function<bool(const std::string& file)>;

// Walks the tree of `root` depth first: each folder's files in byte order
// of names, then its subfolders one by one in that order. The root is
// always entered, hidden, linked or not; paths are `root` joined with the
// names. Fails with "<root>: <reason>" when `root` itself cannot be listed
// (no file was visited then); a subfolder that cannot be listed is passed
// over. Blocks on the file system; takes no lock of the program's.
core::Result<TreeWalk> walkTree(const std::string& root, const TreeRules& rules,
                                const EnterFolder& enter, const VisitFile& file);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_FOLDER_TREE_H_
