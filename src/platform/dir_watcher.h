// A directory change notifier: reports create, write, remove and rename of the
// entries directly inside the folders added to it (never inside subfolders),
// or, for the one tree a watcher may hold, of the entries anywhere in it.
// Changes come out as one queue of tagged items (events and errors), in the
// order of the changes, read one at a time with next(). The queue is bounded:
// when it is full the notifier waits for the reader, and an error is held
// until the reader has taken it, so nothing is dropped on this side; a burst
// that overflows the system's own buffer becomes one error item instead.
// Thread-safe: add, next and close may be called from different threads.
#ifndef TALLYBOX_PLATFORM_DIR_WATCHER_H_
#define TALLYBOX_PLATFORM_DIR_WATCHER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/folder_tree.h"
#include "platform/path.h"

namespace tallybox::platform {

// Change kinds, a bit set.
inline constexpr uint32_t kCreate = 1;
inline constexpr uint32_t kWrite = 2;
inline constexpr uint32_t kRemove = 4;
inline constexpr uint32_t kRename = 8;
// Attribute changes have a number but are never reported on their own: a
// change of the last-write time is reported as a write.
inline constexpr uint32_t kAttrib = 16;
// Set beside another kind on the events of folders inside a watched tree
// (addTree); never on events of a folder watched with add(). On Windows a
// folder that is gone already (removed, or renamed away) goes without it.
inline constexpr uint32_t kFolder = 32;

struct WatchEvent {
  std::string Path;  // the cleaned folder path joined with the entry's name
  uint32_t Kinds = 0;
};

struct WatchItem {
  // kFolderLimit: a tree holds more folders than are watched (addTree).
  enum class Type { kEvent, kError, kFolderLimit, kClosed };
  Type type = Type::kClosed;
  WatchEvent event;   // for kEvent; for kFolderLimit Path is the first folder left out
  std::string error;  // for kError; for kFolderLimit why folders were left out
};

class DirWatcher {
 public:
  struct Impl;  // one per platform

  // Opens a watcher with its own reader thread. Fails with the system's
  // error text (no descriptors left, no threads left).
  static core::Result<std::shared_ptr<DirWatcher>> create();

  // For create() only; `impl` is already running.
  explicit DirWatcher(std::unique_ptr<Impl> impl);
  // Closes the watcher.
  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Watches the entries of `folder`, cleaned first (cleanPath; an empty path
  // is the working folder). Fails with "<cleaned path>: <system's reason>"
  // when the folder is missing, not a folder or cannot be opened; nothing is
  // then watched. Also fails once the watcher is closed.
  core::Status add(const std::string& folder);

  // Watches the tree of `folder`, cleaned first, by the rules of
  // platform/folder_tree.h (no hidden folders, no links, not the archive
  // root `rules.SkipFolder`): changes anywhere in it are reported as add()
  // reports those of a folder's own entries, with kFolder on the events of
  // folders. A folder that comes into the tree (created, moved in, renamed
  // inside it) is watched from then on and every file in it is reported as
  // a create, so nothing that landed there before its watch began is
  // missed; a folder that leaves is watched no more. After an overflow of
  // the system's buffer the error item is followed by a create for every
  // file in the tree. Beyond rules.MaxFolders folders (or the system's own
  // limit) the rest are not watched, and one kFolderLimit item, once per
  // watcher, says so. Files already in the tree are not reported. Fails as
  // add() does, and when the watcher holds a tree already. Blocks while it
  // walks the tree (Linux watches each folder).
  core::Status addTree(const std::string& folder, const TreeRules& rules);

  // Blocks until the next item. Returns kClosed, at once and ever after, once
  // close() has begun; items still queued then are dropped.
  WatchItem next();

  // Stops watching, wakes a blocked next() and a reader thread blocked on a
  // full queue, and returns once the reader thread has ended. Closing a
  // closed watcher does nothing. Never fails on Linux; the status is kept for
  // the platforms where releasing the handle can.
  core::Status close();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_DIR_WATCHER_H_
