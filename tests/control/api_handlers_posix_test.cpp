// handleOpen against the process-wide state. The file manager is replaced
// by a fake xdg-open first on PATH that records its arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "control/handlers.h"
#include "core/state.h"
#include "handler_testing.h"

namespace tallybox::control {
namespace {

namespace fs = std::filesystem;
using core::state;
using handler_test::answerOf;
using handler_test::call;
using handler_test::resetState;

class HandleOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    root_ = fs::temp_directory_path() /
            ("tallybox_open_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    record_ = root_ / "launches.txt";
    const fs::path fake = root_ / "bin" / "xdg-open";
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << record_.string()
                        << "'\n";
    fs::permissions(fake, fs::perms(0755));
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", ((root_ / "bin").string() + ":" + oldPath_).c_str(), 1);
  }

  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void setOutputDir(const std::string& dir) {
    core::MutexLock lock(state.mu);
    state.OutputDir = dir;
  }

  static void expectEmptyAnswer(const httplib::Response& w) {
    EXPECT_EQ(w.status, 200);
    EXPECT_TRUE(w.body.empty());
    EXPECT_FALSE(w.has_header("Content-Type"));
  }

  // Waits (bounded) until `n` launches are recorded and returns them.
  std::vector<std::string> launches(size_t n) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
      lines.clear();
      std::ifstream in(record_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

  fs::path root_;
  fs::path record_;
  std::string oldPath_;
};

TEST_F(HandleOpenTest, CreatesMissingFoldersWith0755AndShowsThem) {
  const fs::path target = root_ / "a" / "b" / "c";
  setOutputDir(target.string());
  const mode_t old = ::umask(0);
  const httplib::Response w = call(handleOpen, "");
  ::umask(old);
  expectEmptyAnswer(w);
  for (const fs::path& p : {root_ / "a", root_ / "a" / "b", target}) {
    ASSERT_TRUE(fs::is_directory(p)) << p;
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0755)) << p;
  }
  EXPECT_EQ(launches(1), std::vector<std::string>{"1|" + target.string()});
}

TEST_F(HandleOpenTest, LeavesTheBitsOfExistingFoldersAlone) {
  const fs::path existing = root_ / "existing";
  fs::create_directory(existing);
  fs::permissions(existing, fs::perms(0700));
  setOutputDir((existing / "new" / ".." / "other").string());
  expectEmptyAnswer(call(handleOpen, ""));
  EXPECT_TRUE(fs::is_directory(existing / "other"));
  EXPECT_EQ(fs::status(existing).permissions() & fs::perms::all, fs::perms(0700));
}

TEST_F(HandleOpenTest, GivesTheFileManagerAnAbsoluteCleanPath) {
  const fs::path cwd = fs::current_path();
  fs::current_path(root_);
  setOutputDir("-rf/./x/../y/");
  const httplib::Response w = call(handleOpen, "");
  fs::current_path(cwd);
  expectEmptyAnswer(w);
  EXPECT_TRUE(fs::is_directory(root_ / "-rf" / "y"));
  EXPECT_EQ(launches(1), std::vector<std::string>{"1|" + (root_ / "-rf" / "y").string()});
}

TEST_F(HandleOpenTest, NeverHandsOnAFileOrAnEmptyPath) {
  const fs::path file = root_ / "invoice.pdf";
  std::ofstream(file) << "%PDF-1.4";
  setOutputDir(file.string());
  expectEmptyAnswer(call(handleOpen, ""));
  EXPECT_TRUE(fs::is_regular_file(file));
  setOutputDir("");
  expectEmptyAnswer(call(handleOpen, ""));
  // A folder afterwards: its launch must be the only one recorded.
  setOutputDir(root_.string());
  expectEmptyAnswer(call(handleOpen, ""));
  EXPECT_EQ(launches(1), std::vector<std::string>{"1|" + root_.string()});
}

TEST_F(HandleOpenTest, FolderThatCannotBeCreatedIsIgnored) {
  const fs::path file = root_ / "plain";
  std::ofstream(file) << "x";
  setOutputDir((file / "sub").string());
  expectEmptyAnswer(call(handleOpen, ""));
  setOutputDir(root_.string());
  expectEmptyAnswer(call(handleOpen, ""));
  EXPECT_EQ(launches(1), std::vector<std::string>{"1|" + root_.string()});
}

TEST_F(HandleOpenTest, AnArchivedInvoiceShowsItsOwnFolder) {
  const fs::path folder = root_ / "2024-05" / "Dining";
  fs::create_directories(folder);
  setOutputDir(root_.string());
  {
    core::MutexLock lock(state.mu);
    state.Archived = core::ArchivedInvoices();
    core::ArchivedInvoice e;
    e.Path = (folder / "a.pdf").string();
    state.Archived.add(e);
  }
  expectEmptyAnswer(call(handleOpen, R"({"invoice":"1"})"));
  // Unknown numbers and other values open the archive root as before.
  for (const char* body :
       {R"({"invoice":"2"})", R"({"invoice":"-1"})", R"({"invoice":1})", R"({"invoice":"../x"})"}) {
    expectEmptyAnswer(call(handleOpen, body));
  }
  // Launches record themselves in any order.
  std::vector<std::string> got = launches(5);
  std::sort(got.begin(), got.end());
  std::vector<std::string> expected(4, "1|" + root_.string());
  expected.push_back("1|" + folder.string());
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tallybox::control
