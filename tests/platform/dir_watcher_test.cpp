#include "platform/dir_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tallybox::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = (fs::temp_directory_path() / ("tallybox-watch-" + std::to_string(rd()))).string();
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::app) << data;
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
  bool waitFor(const std::function<bool(const std::vector<WatchItem>&)>& done) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, seconds(10), [&] { return done(items_); });
  }
  // Waits until an event for `path` with exactly `kinds` has arrived.
  bool waitEvent(const std::string& path, uint32_t kinds) {
    return waitFor([&](const std::vector<WatchItem>& items) {
      for (const WatchItem& i : items) {
        if (i.type == WatchItem::Type::kEvent && i.event.Path == path && i.event.Kinds == kinds) {
          return true;
        }
      }
      return false;
    });
  }
  bool waitEnded() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, seconds(10), [&] { return ended_; });
  }
  std::vector<WatchItem> items() {
    std::lock_guard<std::mutex> lock(m_);
    return items_;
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

std::shared_ptr<DirWatcher> watching(const std::string& folder) {
  auto w = DirWatcher::create();
  EXPECT_TRUE(w.ok()) << w.error();
  const core::Status s = w.value()->add(folder);
  EXPECT_TRUE(s.ok()) << s.error();
  return w.value();
}

TEST(DirWatcherTest, CreateWriteRemoveOfAnEntry) {
  TempDir dir;
  Collector c(watching(dir.path()));
  const std::string pdf = dir / "a.pdf";
  writeFile(pdf, "%PDF-1.4");
  ASSERT_TRUE(c.waitEvent(pdf, kCreate));
  ASSERT_TRUE(c.waitEvent(pdf, kWrite));
  const size_t before = c.eventLines().size();
  writeFile(pdf, "more");
  ASSERT_TRUE(c.waitFor([&](const auto& items) { return items.size() > before; }));
  EXPECT_EQ(c.eventLines()[before], "2 " + pdf);
  fs::remove(pdf);
  ASSERT_TRUE(c.waitEvent(pdf, kRemove));
}

TEST(DirWatcherTest, RenameInsideGivesRenameThenCreate) {
  TempDir dir;
  writeFile(dir / "x.pdf.crdownload", "%PDF");
  Collector c(watching(dir.path()));
  fs::rename(dir / "x.pdf.crdownload", dir / "x.pdf");
  ASSERT_TRUE(c.waitEvent(dir / "x.pdf", kCreate));
  const auto lines = c.eventLines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "8 " + (dir / "x.pdf.crdownload"));
  EXPECT_EQ(lines[1], "1 " + (dir / "x.pdf"));
}

TEST(DirWatcherTest, MovesInAndOutAreCreateAndRemove) {
  TempDir dir, other;
  writeFile(other / "in.pdf", "%PDF");
  writeFile(dir / "out.pdf", "%PDF");
  Collector c(watching(dir.path()));
  fs::rename(other / "in.pdf", dir / "in.pdf");
  ASSERT_TRUE(c.waitEvent(dir / "in.pdf", kCreate));
  fs::rename(dir / "out.pdf", other / "out.pdf");
  ASSERT_TRUE(c.waitEvent(dir / "out.pdf", kRemove));
  const auto lines = c.eventLines();
  EXPECT_EQ(lines, (std::vector<std::string>{"1 " + (dir / "in.pdf"), "4 " + (dir / "out.pdf")}));
}

TEST(DirWatcherTest, SubfolderContentsAreNotReported) {
  TempDir dir;
  Collector c(watching(dir.path()));
  fs::create_directory(dir / "sub");
  ASSERT_TRUE(c.waitEvent(dir / "sub", kCreate));
  writeFile(dir / "sub/inner.pdf", "%PDF");
  // Changes arrive in order, so once the sentinel is seen, an event for the
  // inner file would have been seen before it.
  writeFile(dir / "sentinel", "");
  ASSERT_TRUE(c.waitEvent(dir / "sentinel", kCreate));
  for (const std::string& line : c.eventLines()) {
    EXPECT_EQ(line.find("inner.pdf"), std::string::npos) << line;
  }
}

TEST(DirWatcherTest, EventPathsUseTheCleanedFolder) {
  TempDir dir;
  Collector c(watching(dir.path() + "/./sub/../"));
  writeFile(dir / "a.pdf", "");
  EXPECT_TRUE(c.waitEvent(dir / "a.pdf", kCreate));
}

TEST(DirWatcherTest, AddRefusesMissingFolderAndFile) {
  TempDir dir;
  writeFile(dir / "file.pdf", "");
  auto w = DirWatcher::create();
  ASSERT_TRUE(w.ok()) << w.error();
  const core::Status missing = w.value()->add(dir.path() + "/nope/");
  EXPECT_EQ(missing.error(), dir / "nope" + ": No such file or directory");
  const core::Status file = w.value()->add(dir / "file.pdf");
  EXPECT_EQ(file.error(), dir / "file.pdf" + ": Not a directory");
  EXPECT_TRUE(w.value()->close().ok());
  EXPECT_FALSE(w.value()->add(dir.path()).ok());
}

TEST(DirWatcherTest, RemovalOfTheFolderItselfIsReportedAsRemove) {
  TempDir parent;
  const std::string folder = parent / "watched";
  fs::create_directory(folder);
  Collector c(watching(folder));
  fs::remove(folder);
  EXPECT_TRUE(c.waitEvent(folder, kRemove));
}

TEST(DirWatcherTest, KernelQueueOverflowIsOneError) {
  long limit = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  TempDir dir;
  auto w = watching(dir.path());
  // Nobody reads yet, so the watcher's own queue fills, its reader stops
  // draining the kernel, and the kernel's queue overflows. Alternating two
  // files keeps the kernel from merging repeated identical events.
  {
    std::ofstream a(dir / "a"), b(dir / "b");
    for (long i = 0; i < limit + 1000; ++i) {
      a << 'x' << std::flush;
      b << 'x' << std::flush;
    }
  }
  Collector c(w);
  ASSERT_TRUE(c.waitFor([](const auto& items) {
    for (const WatchItem& i : items) {
      if (i.type == WatchItem::Type::kError) return true;
    }
    return false;
  }));
  // Monitoring goes on after an overflow.
  writeFile(dir / "after.pdf", "");
  ASSERT_TRUE(c.waitEvent(dir / "after.pdf", kCreate));
  int errors = 0;
  for (const WatchItem& i : c.items()) errors += i.type == WatchItem::Type::kError;
  EXPECT_EQ(errors, 1);
}

TEST(DirWatcherTest, CloseEndsABlockedReaderAndIsIdempotent) {
  TempDir dir;
  auto w = watching(dir.path());
  auto reader = std::async(std::launch::async, [&] { return w->next().type; });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_TRUE(w->close().ok());
  ASSERT_EQ(reader.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), WatchItem::Type::kClosed);
  EXPECT_TRUE(w->close().ok());
  EXPECT_EQ(w->next().type, WatchItem::Type::kClosed);
}

TEST(DirWatcherTest, CloseDoesNotWaitForAnAbsentReader) {
  TempDir dir;
  auto w = watching(dir.path());
  // More events than the watcher's queue holds, and nobody reading: its
  // reader thread is blocked handing them over when close comes.
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);  // "f" + to_string(i): a false GCC 12 -Wrestrict
    writeFile(dir / ("f" + n), "");
  }
  auto closing = std::async(std::launch::async, [&] { return w->close().ok(); });
  ASSERT_EQ(closing.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_TRUE(closing.get());
}

TEST(DirWatcherTest, ConcurrentClosesAllReturn) {
  TempDir dir;
  auto w = watching(dir.path());
  std::vector<std::future<bool>> closes;
  for (int i = 0; i < 4; ++i) {
    closes.push_back(std::async(std::launch::async, [&] { return w->close().ok(); }));
  }
  for (auto& f : closes) {
    ASSERT_EQ(f.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_TRUE(f.get());
  }
}

}  // namespace
}  // namespace tallybox::platform
