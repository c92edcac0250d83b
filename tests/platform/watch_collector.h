// Helpers of the directory watcher tests: a temporary folder, and a reader
// of a watcher's items on a thread of its own.
#ifndef TALLYBOX_TESTS_PLATFORM_WATCH_COLLECTOR_H_
#define TALLYBOX_TESTS_PLATFORM_WATCH_COLLECTOR_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/file_tree.h"
#include "platform/dir_watcher.h"

namespace tallybox::platform {
namespace fs = std::filesystem;
using testutil::makeTree;

// The UTF-8 text of a path.
inline std::string pathText(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

inline fs::path nativePath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = pathText(fs::temp_directory_path() / ("tallybox-watch-" + std::to_string(rd())));
    fs::create_directories(nativePath(path_));
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(nativePath(path_), ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return joinPath(path_, name); }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(nativePath(path), std::ios::binary | std::ios::app) << data;
}

// Deletes a tree the watcher may be listing at that moment: Wine refuses to
// delete a folder someone has open, so the removal is tried again briefly.
inline void removeTree(const std::string& path) {
  std::error_code ec;
  for (int i = 0; i < 100; ++i) {
    fs::remove_all(nativePath(path), ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << path << ": " << ec.message();
}

// Reads every item of a watcher on a thread of its own, as the watch loop
// does, and lets a test wait (bounded) for what it expects.
class Collector {
 public:
  explicit Collector(std::shared_ptr<DirWatcher> w) : w_(std::move(w)) {
    thread_ = std::thread([this] {
      for (;;) {
        WatchItem item = w_->next();
        std::lock_guard<std::mutex> lock(m_);
        if (item.type == WatchItem::Type::kClosed) {
          ended_ = true;
          cv_.notify_all();
          return;
        }
        items_.push_back(std::move(item));
        cv_.notify_all();
      }
    });
  }
  ~Collector() {
    (void)w_->close();
    thread_.join();
  }

  // Waits up to 10 s until `done` holds for the items so far.
  bool waitFor(const std::function<bool(const std::vector<WatchItem>&)>& done,
               std::chrono::milliseconds within = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, within, [&] { return done(items_); });
  }
  // Waits until an event for `path` with exactly `kinds` has arrived.
  bool waitEvent(const std::string& path, uint32_t kinds,
                 std::chrono::milliseconds within = std::chrono::seconds(10)) {
    return waitFor(
        [&](const std::vector<WatchItem>& items) {
          for (const WatchItem& i : items) {
            if (i.type == WatchItem::Type::kEvent && i.event.Path == path &&
                i.event.Kinds == kinds) {
              return true;
            }
          }
          return false;
        },
        within);
  }
  // Waits until an event for `path` whose kinds include `kind` has arrived.
  bool waitEventWith(const std::string& path, uint32_t kind) {
    return waitFor([&](const std::vector<WatchItem>& items) {
      for (const WatchItem& i : items) {
        if (i.type == WatchItem::Type::kEvent && i.event.Path == path && (i.event.Kinds & kind)) {
          return true;
        }
      }
      return false;
    });
  }
  bool waitEnded() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
  }
  std::vector<WatchItem> items() {
    std::lock_guard<std::mutex> lock(m_);
    return items_;
  }
  // Items of one type so far.
  std::vector<WatchItem> itemsOf(WatchItem::Type type) {
    std::vector<WatchItem> out;
    for (WatchItem& i : items()) {
      if (i.type == type) out.push_back(std::move(i));
    }
    return out;
  }
  // The event lines for paths inside `folder`.
  std::vector<std::string> eventsInside(const std::string& folder) {
    std::vector<std::string> out;
    const std::string prefix = folder + static_cast<char>(fs::path::preferred_separator);
    for (const std::string& line : eventLines()) {
      if (line.find(prefix) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // The events, as "kinds path" lines, in arrival order.
  std::vector<std::string> eventLines() {
    std::vector<std::string> out;
    for (const WatchItem& i : items()) {
      if (i.type == WatchItem::Type::kEvent) {
        out.push_back(std::to_string(i.event.Kinds) + " " + i.event.Path);
      }
    }
    return out;
  }

 private:
  std::shared_ptr<DirWatcher> w_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<WatchItem> items_;
  bool ended_ = false;
  std::thread thread_;
};

inline std::shared_ptr<DirWatcher> watching(const std::string& folder) {
  auto w = DirWatcher::create();
  EXPECT_TRUE(w.ok()) << w.error();
  const core::Status s = w.value()->add(folder);
  EXPECT_TRUE(s.ok()) << s.error();
  return w.value();
}

inline std::shared_ptr<DirWatcher> watchingTree(const std::string& folder,
                                                const TreeRules& rules = TreeRules{}) {
  auto w = DirWatcher::create();
  EXPECT_TRUE(w.ok()) << w.error();
  const core::Status s = w.value()->addTree(folder, rules);
  EXPECT_TRUE(s.ok()) << s.error();
  return w.value();
}

}  // namespace tallybox::platform

#endif  // TALLYBOX_TESTS_PLATFORM_WATCH_COLLECTOR_H_
