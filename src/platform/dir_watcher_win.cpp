// Windows back-end of the directory watcher, on ReadDirectoryChangesW with
// overlapped reads. One reader thread per watcher issues every read, since
// Windows cancels a read when the thread that issued it ends; add() hands a
// newly opened folder to that thread and waits for the first read to start.
// A tree is one read over the whole subtree; what the tree rules leave out
// is filtered from its changes by the names they report.
#include "platform/dir_watcher.h"

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "platform/unique_handle.h"
#include "platform/watch_queue.h"
#include "platform/wide_text.h"

namespace tallybox::platform {
namespace {

constexpr size_t kQueueCapacity = 256;
// Reads of folders on network shares fail above 64 KiB.
constexpr DWORD kBufferBytes = 64 * 1024;
constexpr DWORD kNotifyFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
// The wait takes the stop and wake events plus one event per folder.
constexpr size_t kMaxFolders = MAXIMUM_WAIT_OBJECTS - 2;
// A folder just moved in whose listing is refused is tried again this often.
constexpr int kListingRetries = 50;
constexpr DWORD kListingRetryMs = 20;

std::string systemMessage(DWORD err) { return osErrorText(err); }

enum class FolderState { kStarting, kWatching, kEnded };

struct Folder {
  Folder(std::string p, HANDLE d, HANDLE e) : path(std::move(p)), dir(d), event(e) {
    ov.hEvent = event.get();
  }
  ~Folder() { cancelRead(); }
  void cancelRead() {
    if (!reading) return;
    CancelIoEx(dir.get(), &ov);
    DWORD n = 0;
    GetOverlappedResult(dir.get(), &ov, &n, TRUE);  // the buffer must outlive the read
    reading = false;
  }

  const std::string path;
  const UniqueHandle dir;
  const UniqueHandle event;  // manual reset; each read resets it when it starts
  OVERLAPPED ov{};
  std::vector<DWORD> buf = std::vector<DWORD>(kBufferBytes / sizeof(DWORD));  // DWORD-aligned
  bool reading = false;                                                       // reader thread only
  FolderState state = FolderState::kStarting;                                 // under watchesMu
  std::string error;                                                          // under watchesMu
  // Set before the reader first sees the folder.
  bool tree = false;
  TreeRules rules;          // for a tree
  bool rootIsSkip = false;  // the tree's root is rules.SkipFolder: no subfolder counts
};

}  // namespace

struct DirWatcher::Impl {
  Impl(HANDLE stopEvent, HANDLE wakeEvent) : stop(stopEvent), wake(wakeEvent) {}

  void readLoop();
  std::vector<std::shared_ptr<Folder>> startNewFoldersLocked();
  core::Status startRead(Folder& f);
  bool completeRead(Folder& f);
  bool lostChanges(const Folder& f, const std::string& error);
  bool deliver(const Folder& f, DWORD bytes);
  bool deliverOne(const Folder& f, const FILE_NOTIFY_INFORMATION& info,
                  std::optional<WatchEvent>& rename);
  bool reportFiles(const Folder& f, const std::string& folder);
  void endLocked(Folder& f);
  core::Status watch(const std::shared_ptr<Folder>& f);

  const UniqueHandle stop;  // manual reset: set once by close
  const UniqueHandle wake;  // auto reset: a folder was added
  WatchQueue queue{kQueueCapacity};
  std::thread reader;

  std::mutex lifeMu;  // serialises the closed test of add with close
  bool closed = false;

  std::mutex watchesMu;
  std::condition_variable folderStarted;
  std::vector<std::shared_ptr<Folder>> folders;  // guarded by watchesMu; the reader erases
  bool readerEnded = false;                      // guarded by watchesMu
  bool limitReported = false;                    // reader thread only
};

core::Result<std::shared_ptr<DirWatcher>> DirWatcher::create() {
  HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent == nullptr)
    return core::Status::Error("CreateEvent: " + systemMessage(GetLastError()));
  HANDLE wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (wakeEvent == nullptr) {
    const DWORD err = GetLastError();
    CloseHandle(stopEvent);
    return core::Status::Error("CreateEvent: " + systemMessage(err));
  }
  auto impl = std::make_unique<Impl>(stopEvent, wakeEvent);
  try {
    impl->reader = std::thread([raw = impl.get()] { raw->readLoop(); });
  } catch (const std::system_error& e) {
    return core::Status::Error(std::string("start watcher thread: ") + e.what());
  }
  return std::make_shared<DirWatcher>(std::move(impl));
}

DirWatcher::DirWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DirWatcher::~DirWatcher() { (void)close(); }

namespace {

// Opens `clean` for watching. Fails with "<clean>: <reason>" when it is
// missing, not a folder or cannot be opened.
core::Result<std::shared_ptr<Folder>> openFolder(const std::string& clean) {
  const std::wstring wide = widePath(clean);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    return core::Status::Error(clean + ": " + systemMessage(GetLastError()));
  }
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return core::Status::Error(clean + ": " + systemMessage(ERROR_DIRECTORY));
  }
  HANDLE dir = CreateFileW(
      wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (dir == INVALID_HANDLE_VALUE) {
    return core::Status::Error(clean + ": " + systemMessage(GetLastError()));
  }
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    const DWORD err = GetLastError();
    CloseHandle(dir);
    return core::Status::Error(clean + ": " + systemMessage(err));
  }
  return std::make_shared<Folder>(clean, dir, event);
}

}  // namespace

core::Status DirWatcher::add(const std::string& folder) {
  auto opened = openFolder(cleanPath(folder));
  if (!opened.ok()) return opened.status();
  return impl_->watch(opened.value());
}

core::Status DirWatcher::addTree(const std::string& folder, const TreeRules& rules) {
  const std::string clean = cleanPath(folder);
  auto opened = openFolder(clean);
  if (!opened.ok()) return opened.status();
  std::shared_ptr<Folder> f = std::move(opened).value();
  f->tree = true;
  f->rules = rules;
  f->rootIsSkip = !rules.SkipFolder.empty() && samePlace(clean, rules.SkipFolder);
  return impl_->watch(f);
}

// Hands `f` to the reader thread and waits until its first read has begun.
core::Status DirWatcher::Impl::watch(const std::shared_ptr<Folder>& f) {
  {
    std::lock_guard<std::mutex> life(lifeMu);
    if (closed) return core::Status::Error(f->path + ": watcher is closed");
    std::lock_guard<std::mutex> lock(watchesMu);
    if (folders.size() >= kMaxFolders) {
      return core::Status::Error(f->path + ": too many folders in one watcher");
    }
    for (const auto& other : folders) {
      if (f->tree && other->tree) {
        return core::Status::Error(f->path + ": watcher holds a tree already");
      }
    }
    folders.push_back(f);
  }
  SetEvent(wake.get());
  // Not under lifeMu: a close meanwhile ends the reader, which answers every
  // folder still starting.
  std::unique_lock<std::mutex> lock(watchesMu);
  folderStarted.wait(lock, [&] { return f->state != FolderState::kStarting || readerEnded; });
  if (f->state == FolderState::kWatching) return core::Status::OK();
  if (f->state == FolderState::kStarting)
    return core::Status::Error(f->path + ": watcher has stopped");
  return core::Status::Error(f->error);
}

WatchItem DirWatcher::next() { return impl_->queue.pop(); }

core::Status DirWatcher::close() {
  std::lock_guard<std::mutex> life(impl_->lifeMu);
  if (impl_->closed) return core::Status::OK();
  impl_->closed = true;
  impl_->queue.close();
  if (!SetEvent(impl_->stop.get())) {
    // Without the stop event the reader could not be reached; it is left
    // running rather than joined forever.
    const DWORD err = GetLastError();
    impl_->reader.detach();
    return core::Status::Error("SetEvent: " + systemMessage(err));
  }
  if (impl_->reader.joinable()) impl_->reader.join();
  return core::Status::OK();
}

void DirWatcher::Impl::readLoop() {
  for (;;) {
    std::vector<std::shared_ptr<Folder>> watching;
    {
      std::lock_guard<std::mutex> lock(watchesMu);
      watching = startNewFoldersLocked();
    }
    std::vector<HANDLE> handles = {stop.get(), wake.get()};
    for (const auto& f : watching) handles.push_back(f->event.get());
    const DWORD r =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) break;
    if (r == WAIT_OBJECT_0 + 1) continue;
    const size_t index = r - WAIT_OBJECT_0 - 2;
    if (index >= watching.size()) continue;
    if (!completeRead(*watching[index])) break;
  }
  std::lock_guard<std::mutex> lock(watchesMu);
  for (auto& f : folders) {
    f->cancelRead();
    if (f->state == FolderState::kStarting) {
      f->state = FolderState::kEnded;
      f->error = f->path + ": watcher is closed";
    }
  }
  readerEnded = true;
  folderStarted.notify_all();
}

// Drops ended folders, starts the first read of new ones and returns those
// being watched. REQUIRES: watchesMu held.
std::vector<std::shared_ptr<Folder>> DirWatcher::Impl::startNewFoldersLocked() {
  std::vector<std::shared_ptr<Folder>> kept, watching;
  for (auto& f : folders) {
    if (f->state == FolderState::kStarting) {
      const core::Status s = startRead(*f);
      f->state = s.ok() ? FolderState::kWatching : FolderState::kEnded;
      f->error = s.error();
      folderStarted.notify_all();
    }
    if (f->state == FolderState::kEnded) continue;
    kept.push_back(f);
    watching.push_back(f);
  }
  folders = std::move(kept);
  return watching;
}

core::Status DirWatcher::Impl::startRead(Folder& f) {
  if (!ReadDirectoryChangesW(f.dir.get(), f.buf.data(), kBufferBytes, f.tree ? TRUE : FALSE,
                             kNotifyFilter, nullptr, &f.ov, nullptr)) {
    return core::Status::Error(f.path + ": " + systemMessage(GetLastError()));
  }
  f.reading = true;
  return core::Status::OK();
}

// Stops watching `f` for good. REQUIRES: watchesMu held.
void DirWatcher::Impl::endLocked(Folder& f) {
  f.cancelRead();
  f.state = FolderState::kEnded;
}

// Hands on what one finished read brought and starts the next read.
// Returns false once the queue is closed.
bool DirWatcher::Impl::completeRead(Folder& f) {
  DWORD bytes = 0;
  const BOOL ok = GetOverlappedResult(f.dir.get(), &f.ov, &bytes, FALSE);
  f.reading = false;
  bool open = true;
  if (!ok) {
    const DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED) {
      // The folder itself was deleted: report it once, then watch no more.
      {
        std::lock_guard<std::mutex> lock(watchesMu);
        endLocked(f);
      }
      return queue.pushEvent(WatchEvent{f.path, kRemove});
    }
    open = err == ERROR_NOTIFY_ENUM_DIR ? lostChanges(f, f.path + ": change buffer overflowed")
                                        : queue.pushError(f.path + ": " + systemMessage(err));
  } else if (bytes == 0) {
    open = lostChanges(f, f.path + ": change buffer overflowed");
  } else {
    open = deliver(f, bytes);
  }
  if (!open) return false;
  const core::Status restarted = startRead(f);
  if (restarted.ok()) return true;
  {
    std::lock_guard<std::mutex> lock(watchesMu);
    endLocked(f);
  }
  return queue.pushEvent(WatchEvent{f.path, kRemove});
}

// Reports a burst of changes the system could not keep; a tree is then
// walked and each of its files reported as a create. Returns false once the
// queue is closed.
bool DirWatcher::Impl::lostChanges(const Folder& f, const std::string& error) {
  return queue.pushError(error + ": changes were lost") && (!f.tree || reportFiles(f, f.path));
}

bool DirWatcher::Impl::deliver(const Folder& f, DWORD bytes) {
  const auto* base = reinterpret_cast<const BYTE*>(f.buf.data());
  std::optional<WatchEvent> rename;  // a rename's old name, until its new one
  // A record is as long as its name: Wine ends a buffer with a record of a
  // one-letter name in fewer bytes than sizeof(FILE_NOTIFY_INFORMATION).
  constexpr DWORD kHead = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  for (DWORD offset = 0; offset + kHead <= bytes;) {
    const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
    if (info->FileNameLength > bytes - offset - kHead) break;
    if (!deliverOne(f, *info, rename)) return false;
    if (info->NextEntryOffset == 0) break;
    offset += info->NextEntryOffset;
  }
  if (!rename) return true;
  rename->Kinds = kRemove;
  return queue.pushEvent(std::move(*rename));
}

namespace {

// True when the change `rel` (a path relative to the tree's root) lies in
// no folder the tree rules leave out.
bool inTree(const Folder& f, std::string_view rel) {
  for (size_t sep = rel.find('\\'); sep != std::string_view::npos; sep = rel.find('\\', sep + 1)) {
    if (f.rootIsSkip) return false;
    if (!entersFolder(joinPath(f.path, rel.substr(0, sep)), f.rules)) return false;
  }
  return true;
}

}  // namespace

// Reports one change; `rename` carries a rename's old name to its new one.
// Returns false once the queue is closed.
bool DirWatcher::Impl::deliverOne(const Folder& f, const FILE_NOTIFY_INFORMATION& info,
                                  std::optional<WatchEvent>& rename) {
  const std::string rel =
      narrow(std::wstring_view(info.FileName, info.FileNameLength / sizeof(WCHAR)));
  const std::string path = joinPath(f.path, rel);
  const bool kept = !f.tree || inTree(f, rel);
  const bool completesRename = kept && info.Action == FILE_ACTION_RENAMED_NEW_NAME && rename;
  if (rename && !completesRename) {
    rename->Kinds = kRemove;
    if (!queue.pushEvent(std::move(*rename))) return false;
    rename.reset();
  }
  if (!kept) return true;
  // Only what is still there can be asked whether it is a folder.
  uint32_t folderKind = 0;
  if (f.tree && info.Action != FILE_ACTION_REMOVED && info.Action != FILE_ACTION_RENAMED_OLD_NAME) {
    const DWORD attrs = GetFileAttributesW(widePath(path).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
      folderKind = kFolder;
  }
  switch (info.Action) {
    case FILE_ACTION_ADDED:
      return queue.pushEvent(WatchEvent{path, kCreate | folderKind}) &&
             (folderKind == 0 || reportFiles(f, path));
    case FILE_ACTION_MODIFIED:
      return queue.pushEvent(WatchEvent{path, kWrite | folderKind});
    case FILE_ACTION_REMOVED:
      return queue.pushEvent(WatchEvent{path, kRemove});
    case FILE_ACTION_RENAMED_OLD_NAME:
      rename = WatchEvent{path, 0};
      return true;
    case FILE_ACTION_RENAMED_NEW_NAME:
      if (completesRename) {
        rename->Kinds = kRename | folderKind;
        const bool open = queue.pushEvent(std::move(*rename));
        rename.reset();
        if (!open) return false;
      }
      return queue.pushEvent(WatchEvent{path, kCreate | folderKind}) &&
             (folderKind == 0 || reportFiles(f, path));
    default:
      return true;
  }
}

// A folder came into the tree, or changes were lost: the system reports a
// folder moved in as one entry, never what it holds, so its files are
// reported here. Returns false once the queue is closed.
bool DirWatcher::Impl::reportFiles(const Folder& f, const std::string& folder) {
  if (folder != f.path && (f.rootIsSkip || !entersFolder(folder, f.rules))) return true;
  bool open = true;
  const auto visit = [&](const std::string& file) {
    return open = queue.pushEvent(WatchEvent{file, kCreate});
  };
  auto walk = walkTree(
      folder, f.rules, [](const std::string&) { return true; }, visit);
  // The program that moved a folder in may still hold it open for the move
  // when the change arrives, and a listing is then refused for a moment.
  for (int tries = 0; !walk.ok() && tries < kListingRetries && isPlainFolder(folder); ++tries) {
    if (WaitForSingleObject(stop.get(), kListingRetryMs) != WAIT_TIMEOUT) return true;
    walk = walkTree(
        folder, f.rules, [](const std::string&) { return true; }, visit);
  }
  if (!walk.ok()) return queue.pushError(walk.error());
  if (open && !walk.value().leftOut.empty() && !limitReported) {
    limitReported = true;
    WatchItem item;
    item.type = WatchItem::Type::kFolderLimit;
    item.event.Path = walk.value().leftOut;
    item.error = folderLimitText(f.rules);
    open = queue.pushNotice(std::move(item));
  }
  return open;
}

}  // namespace tallybox::platform
