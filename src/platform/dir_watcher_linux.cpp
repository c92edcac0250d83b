// Linux back-end of the directory watcher, on inotify. One reader thread per
// watcher turns inotify records into events; an eventfd wakes it for close.
#include "platform/dir_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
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

struct PendingMove {
  uint32_t cookie;
  std::string path;
};

}  // namespace

struct DirWatcher::Impl {
  Impl(int inotifyFd, int wakeFd) : inotify(inotifyFd), wake(wakeFd) {}

  void readLoop();
  bool handle(const inotify_event& ev);
  bool flushPendingMove();

  const UniqueHandle inotify;
  const UniqueHandle wake;
  WatchQueue queue{kQueueCapacity};
  std::thread reader;

  std::mutex watchesMu;
  std::map<int, std::string> watches;  // guarded by watchesMu: descriptor -> cleaned folder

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
  impl_->watches[wd] = clean;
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
  WatchEvent e{std::move(pendingMove->path), kRemove};
  pendingMove.reset();
  return queue.pushEvent(std::move(e));
}

// Returns false once the queue is closed.
bool DirWatcher::Impl::handle(const inotify_event& ev) {
  if ((ev.mask & IN_Q_OVERFLOW) != 0) {
    return flushPendingMove() &&
           queue.pushError("inotify event queue overflowed: changes were lost");
  }
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(watchesMu);
    auto it = watches.find(ev.wd);
    if (it == watches.end()) return true;
    folder = it->second;
    if ((ev.mask & IN_IGNORED) != 0) {
      watches.erase(it);
      return true;
    }
  }
  const std::string path = ev.len > 0 ? joinPath(folder, ev.name) : folder;
  const bool completesMove =
      (ev.mask & IN_MOVED_TO) != 0 && pendingMove && pendingMove->cookie == ev.cookie;
  if (!completesMove && !flushPendingMove()) return false;

  if ((ev.mask & IN_MOVED_TO) != 0) {
    if (completesMove) {
      WatchEvent renamed{std::move(pendingMove->path), kRename};
      pendingMove.reset();
      if (!queue.pushEvent(std::move(renamed))) return false;
    }
    return queue.pushEvent(WatchEvent{path, kCreate});
  }
  if ((ev.mask & IN_MOVED_FROM) != 0) {
    pendingMove = PendingMove{ev.cookie, path};
    return true;
  }
  if ((ev.mask & IN_CREATE) != 0) return queue.pushEvent(WatchEvent{path, kCreate});
  // The folder's own attributes are no change of an entry.
  if ((ev.mask & (IN_MODIFY | IN_ATTRIB)) != 0) {
    return ev.len == 0 || queue.pushEvent(WatchEvent{path, kWrite});
  }
  if ((ev.mask & IN_DELETE) != 0) return queue.pushEvent(WatchEvent{path, kRemove});
  if ((ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
    // A folder moved away would go on reporting under a name that no longer
    // leads to it; like a deleted one, it is reported once and then dropped.
    if ((ev.mask & IN_MOVE_SELF) != 0) inotify_rm_watch(inotify.get(), ev.wd);
    return queue.pushEvent(WatchEvent{path, kRemove});
  }
  return true;
}

}  // namespace tallybox::platform
