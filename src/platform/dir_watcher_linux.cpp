// Linux back-end of the directory watcher, on inotify. One reader thread per
// watcher turns inotify records into events; an eventfd wakes it for close.
// inotify watches one folder per watch, so a tree is one watch per folder,
// added by the reader as folders come in and dropped as they leave.
#include "platform/dir_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "platform/os_error.h"
#include "platform/unique_handle.h"
#include "platform/watch_queue.h"

namespace tallybox::platform {
namespace {

// Events waiting for the reader. Small: the kernel's own queue (16384 records
// by default) is the real buffer, and its overflow is what gets reported.
constexpr size_t kQueueCapacity = 256;

// A rename inside the folder arrives as IN_MOVED_FROM and IN_MOVED_TO with one
// cookie, normally in the same read; this is how long a lone IN_MOVED_FROM at
// the end of a read waits for its partner before it counts as a move out.
constexpr int kRenameGraceMs = 20;

// IN_ATTRIB stands in for changes of the last-write time (touch, a copy that
// keeps times), which inotify does not report as IN_MODIFY. IN_CLOSE_WRITE is
// left out: every write before it has been reported already.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string systemError(int err) { return osErrorText(static_cast<unsigned long>(err)); }

struct Watch {
  std::string path;  // cleaned
  bool inTree = false;
};

struct Tree {
  int rootWd = -1;
  std::string root;  // cleaned
  TreeRules rules;
  bool rootIsSkip = false;  // the root is rules.SkipFolder: no subfolder counts
};

struct PendingMove {
  uint32_t cookie;
  std::string path;
  uint32_t folderKind;  // kFolder for a folder of the tree, else 0
};

// True when `path` is `folder` or lies inside it.
bool isUnder(const std::string& path, const std::string& folder) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

}  // namespace

struct DirWatcher::Impl {
  Impl(int inotifyFd, int wakeFd) : inotify(inotifyFd), wake(wakeFd) {}

  void readLoop();
  bool handle(const inotify_event& ev);
  bool handleSelf(const inotify_event& ev, const std::string& path, bool treeRoot);
  bool flushPendingMove();

  int watchTreeFolder(const std::string& path, bool follow);
  void noteFolderLimitLocked(const std::string& path, const std::string& why);
  bool watchArrival(const std::string& folder);
  bool rescanTree();
  void dropTreeWatchesLocked(const std::function<bool(int wd, const Watch&)>& drop);
  std::optional<TreeRules> arrivalRules();

  const UniqueHandle inotify;
  const UniqueHandle wake;
  WatchQueue queue{kQueueCapacity};
  std::thread reader;

  std::mutex watchesMu;
  std::map<int, Watch> watches;  // guarded by watchesMu: by descriptor
  std::optional<Tree> tree;      // guarded by watchesMu; set once, by addTree
  size_t treeWatches = 0;        // guarded by watchesMu: watches of the tree
  bool limitReported = false;    // guarded by watchesMu

  std::mutex lifeMu;  // serialises add and close
  bool closed = false;

  std::optional<PendingMove> pendingMove;  // reader thread only
};

core::Result<std::shared_ptr<DirWatcher>> DirWatcher::create() {
  const int ifd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (ifd < 0) return core::Status::Error("inotify_init1: " + systemError(errno));
  const int wfd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wfd < 0) {
    const int err = errno;
    ::close(ifd);
    return core::Status::Error("eventfd: " + systemError(err));
  }
  auto impl = std::make_unique<Impl>(ifd, wfd);
  try {
    impl->reader = std::thread([raw = impl.get()] { raw->readLoop(); });
  } catch (const std::system_error& e) {
    return core::Status::Error(std::string("start watcher thread: ") + e.what());
  }
  return std::make_shared<DirWatcher>(std::move(impl));
}

DirWatcher::DirWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DirWatcher::~DirWatcher() { (void)close(); }

core::Status DirWatcher::add(const std::string& folder) {
  const std::string clean = cleanPath(folder);
  std::lock_guard<std::mutex> life(impl_->lifeMu);
  if (impl_->closed) return core::Status::Error(clean + ": watcher is closed");
  // Registered under watchesMu so the reader cannot meet the new descriptor
  // before it knows the folder's path.
  std::lock_guard<std::mutex> lock(impl_->watchesMu);
  const int wd = inotify_add_watch(impl_->inotify.get(), clean.c_str(), kWatchMask);
  if (wd < 0) return core::Status::Error(clean + ": " + systemError(errno));
  impl_->watches.try_emplace(wd, Watch{clean, false});
  return core::Status::OK();
}

core::Status DirWatcher::addTree(const std::string& folder, const TreeRules& rules) {
  const std::string clean = cleanPath(folder);
  std::lock_guard<std::mutex> life(impl_->lifeMu);
  if (impl_->closed) return core::Status::Error(clean + ": watcher is closed");
  {
    std::lock_guard<std::mutex> lock(impl_->watchesMu);
    if (impl_->tree) return core::Status::Error(clean + ": watcher holds a tree already");
    // The root may be a link to the folder meant; below it links are not
    // followed.
    const int wd = inotify_add_watch(impl_->inotify.get(), clean.c_str(), kWatchMask);
    if (wd < 0) return core::Status::Error(clean + ": " + systemError(errno));
    Watch& root = impl_->watches[wd];
    root.path = clean;
    if (!root.inTree) ++impl_->treeWatches;
    root.inTree = true;
    impl_->tree =
        Tree{wd, clean, rules, !rules.SkipFolder.empty() && samePlace(clean, rules.SkipFolder)};
  }
  // Files already there are the backlog scan's; only the folders count.
  const auto walk = walkTree(
      clean, rules,
      [&](const std::string& f) { return f == clean || impl_->watchTreeFolder(f, false) >= 0; },
      [](const std::string&) { return true; });
  if (walk.ok() && !walk.value().leftOut.empty()) {
    std::lock_guard<std::mutex> lock(impl_->watchesMu);
    impl_->noteFolderLimitLocked(walk.value().leftOut, folderLimitText(rules));
  }
  return core::Status::OK();
}

WatchItem DirWatcher::next() { return impl_->queue.pop(); }

core::Status DirWatcher::close() {
  std::lock_guard<std::mutex> life(impl_->lifeMu);
  if (impl_->closed) return core::Status::OK();
  impl_->closed = true;
  // Closing the queue first releases a reader thread blocked on a full queue;
  // the eventfd releases one blocked in poll.
  impl_->queue.close();
  const uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
  if (impl_->reader.joinable()) impl_->reader.join();
  return core::Status::OK();
}

void DirWatcher::Impl::readLoop() {
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, pendingMove ? kRenameGraceMs : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      (void)queue.pushError("poll: " + systemError(errno));
      return;
    }
    if (fds[1].revents != 0 || queue.closed()) return;
    if (n == 0) {
      if (!flushPendingMove()) return;
      continue;
    }
    const ssize_t len = ::read(inotify.get(), buf, sizeof buf);
    if (len < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      (void)queue.pushError("read inotify: " + systemError(errno));
      return;
    }
    for (ssize_t off = 0; off < len;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (!handle(*ev)) return;
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
}

// Reports a lone IN_MOVED_FROM as the entry leaving the folder.
bool DirWatcher::Impl::flushPendingMove() {
  if (!pendingMove) return true;
  PendingMove gone = std::move(*pendingMove);
  pendingMove.reset();
  if (gone.folderKind != 0) {
    // Its watches would go on reporting from outside the tree.
    std::lock_guard<std::mutex> lock(watchesMu);
    dropTreeWatchesLocked([&](int, const Watch& w) { return isUnder(w.path, gone.path); });
  }
  return queue.pushEvent(WatchEvent{std::move(gone.path), kRemove | gone.folderKind});
}

// Returns false once the queue is closed.
bool DirWatcher::Impl::handle(const inotify_event& ev) {
  if ((ev.mask & IN_Q_OVERFLOW) != 0) {
    return flushPendingMove() &&
           queue.pushError("inotify event queue overflowed: changes were lost") && rescanTree();
  }
  Watch watch;
  bool treeRoot = false;
  {
    std::lock_guard<std::mutex> lock(watchesMu);
    auto it = watches.find(ev.wd);
    if (it == watches.end()) return true;
    if ((ev.mask & IN_IGNORED) != 0) {
      if (it->second.inTree) --treeWatches;
      watches.erase(it);
      return true;
    }
    watch = it->second;
    treeRoot = tree && tree->rootWd == ev.wd;
  }
  const std::string path = ev.len > 0 ? joinPath(watch.path, ev.name) : watch.path;
  const uint32_t folderKind = watch.inTree && (ev.mask & IN_ISDIR) != 0 ? kFolder : 0;
  const bool completesMove =
      (ev.mask & IN_MOVED_TO) != 0 && pendingMove && pendingMove->cookie == ev.cookie;
  if (!completesMove && !flushPendingMove()) return false;

  if ((ev.mask & IN_MOVED_TO) != 0) {
    if (completesMove) {
      PendingMove renamed = std::move(*pendingMove);
      pendingMove.reset();
      if (renamed.folderKind != 0) {
        // Watched again under the new name below, by the arrival's walk.
        std::lock_guard<std::mutex> lock(watchesMu);
        dropTreeWatchesLocked([&](int, const Watch& w) { return isUnder(w.path, renamed.path); });
      }
      if (!queue.pushEvent(WatchEvent{std::move(renamed.path), kRename | renamed.folderKind}))
        return false;
    }
    return queue.pushEvent(WatchEvent{path, kCreate | folderKind}) &&
           (folderKind == 0 || watchArrival(path));
  }
  if ((ev.mask & IN_MOVED_FROM) != 0) {
    pendingMove = PendingMove{ev.cookie, path, folderKind};
    return true;
  }
  if ((ev.mask & IN_CREATE) != 0) {
    return queue.pushEvent(WatchEvent{path, kCreate | folderKind}) &&
           (folderKind == 0 || watchArrival(path));
  }
  // The folder's own attributes are no change of an entry.
  if ((ev.mask & (IN_MODIFY | IN_ATTRIB)) != 0) {
    return ev.len == 0 || queue.pushEvent(WatchEvent{path, kWrite | folderKind});
  }
  if ((ev.mask & IN_DELETE) != 0) return queue.pushEvent(WatchEvent{path, kRemove | folderKind});
  if ((ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
    // A folder inside the tree was reported by the folder holding it.
    if (watch.inTree && !treeRoot) return true;
    return handleSelf(ev, path, treeRoot);
  }
  return true;
}

// The watched folder itself was deleted or moved away.
bool DirWatcher::Impl::handleSelf(const inotify_event& ev, const std::string& path, bool treeRoot) {
  // A folder moved away would go on reporting under a name that no longer
  // leads to it; like a deleted one, it is reported once and then dropped,
  // and a tree with it.
  if ((ev.mask & IN_MOVE_SELF) != 0) {
    inotify_rm_watch(inotify.get(), ev.wd);
    if (treeRoot) {
      std::lock_guard<std::mutex> lock(watchesMu);
      dropTreeWatchesLocked([](int, const Watch&) { return true; });
    }
  }
  return queue.pushEvent(WatchEvent{path, kRemove});
}

// The rules a folder arriving in the tree is entered by; nullopt when none
// is (no tree, or its root is the archive root).
std::optional<TreeRules> DirWatcher::Impl::arrivalRules() {
  std::lock_guard<std::mutex> lock(watchesMu);
  if (!tree || tree->rootIsSkip) return std::nullopt;
  return tree->rules;
}

// Watches `path` as a folder of the tree and returns its descriptor; -1
// when it is not watched: gone, over the limit, or not a plain folder (a
// link swapped in after the listing is not followed).
int DirWatcher::Impl::watchTreeFolder(const std::string& path, bool follow) {
  const uint32_t mask = kWatchMask | (follow ? 0 : IN_DONT_FOLLOW);
  std::lock_guard<std::mutex> lock(watchesMu);
  if (!tree) return -1;
  const int wd = inotify_add_watch(inotify.get(), path.c_str(), mask);
  if (wd < 0) {
    if (errno == ENOSPC) {
      noteFolderLimitLocked(path,
                            "the system's limit of inotify watches "
                            "(fs.inotify.max_user_watches)");
    }
    return -1;
  }
  auto [it, added] = watches.try_emplace(wd, Watch{path, true});
  if (!added) {
    it->second.path = path;  // a folder met again, maybe under a new name
    if (!it->second.inTree) ++treeWatches;
    it->second.inTree = true;
    return wd;
  }
  if (treeWatches >= tree->rules.MaxFolders) {
    watches.erase(it);
    inotify_rm_watch(inotify.get(), wd);
    noteFolderLimitLocked(path, folderLimitText(tree->rules));
    return -1;
  }
  ++treeWatches;
  return wd;
}

// REQUIRES: watchesMu held.
void DirWatcher::Impl::noteFolderLimitLocked(const std::string& path, const std::string& why) {
  if (limitReported) return;
  limitReported = true;
  WatchItem item;
  item.type = WatchItem::Type::kFolderLimit;
  item.event.Path = path;
  item.error = why;
  // Never waits: addTree holds locks of its callers here.
  (void)queue.pushNotice(std::move(item));
}

// A folder came into the tree: watch it and its subfolders, then report the
// files already in them, each folder listed only once its watch is on, so
// a file lands either in the listing or in an event. Returns false once the
// queue is closed.
bool DirWatcher::Impl::watchArrival(const std::string& folder) {
  const std::optional<TreeRules> rules = arrivalRules();
  if (!rules || !entersFolder(folder, *rules)) return true;
  bool open = true;
  const auto walk = walkTree(
      folder, *rules, [&](const std::string& f) { return watchTreeFolder(f, false) >= 0; },
      [&](const std::string& file) {
        return open = queue.pushEvent(WatchEvent{file, kCreate});
      });
  if (walk.ok() && !walk.value().leftOut.empty()) {
    std::lock_guard<std::mutex> lock(watchesMu);
    noteFolderLimitLocked(walk.value().leftOut, folderLimitText(*rules));
  }
  return open;
}

// After lost changes: every folder of the tree watched again (lost
// arrivals), watches of folders no longer there dropped (lost departures),
// and every file reported. Returns false once the queue is closed.
bool DirWatcher::Impl::rescanTree() {
  std::string root;
  TreeRules rules;
  {
    std::lock_guard<std::mutex> lock(watchesMu);
    if (!tree) return true;
    root = tree->root;
    rules = tree->rules;
  }
  std::set<int> seen;
  bool open = true;
  const auto walk = walkTree(
      root, rules,
      [&](const std::string& f) {
        const int wd = watchTreeFolder(f, f == root);
        if (wd >= 0) seen.insert(wd);
        return wd >= 0;
      },
      [&](const std::string& file) {
        return open = queue.pushEvent(WatchEvent{file, kCreate});
      });
  if (!open) return false;
  if (!walk.ok()) return true;
  std::lock_guard<std::mutex> lock(watchesMu);
  dropTreeWatchesLocked([&](int wd, const Watch&) { return seen.count(wd) == 0; });
  if (!walk.value().leftOut.empty()) {
    noteFolderLimitLocked(walk.value().leftOut, folderLimitText(rules));
  }
  return true;
}

// Stops the watches of the tree that `drop` picks, never the root's.
// REQUIRES: watchesMu held.
void DirWatcher::Impl::dropTreeWatchesLocked(
    const std::function<bool(int wd, const Watch&)>& drop) {
  for (auto it = watches.begin(); it != watches.end();) {
    if (!it->second.inTree || it->first == tree->rootWd || !drop(it->first, it->second)) {
      ++it;
      continue;
    }
    inotify_rm_watch(inotify.get(), it->first);
    --treeWatches;
    it = watches.erase(it);
  }
}

}  // namespace tallybox::platform
