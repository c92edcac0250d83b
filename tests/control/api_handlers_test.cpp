// handleLang, handleClear and handleOpen against the process-wide state. The
// file manager is replaced by a fake xdg-open first on PATH that records its
// arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/app_state.h"
#include "control/handlers.h"
#include "core/state.h"

namespace tallybox::control {
namespace {

namespace fs = std::filesystem;
using core::state;

void resetState() {
  testutil::resetAppState("/w", "/o");
  core::MutexLock lock(state.mu);
  state.Count = 3;
  state.DupCount = 2;
  state.TotalAmount = 1234.5;
  state.rawLogs = {{"09:05:03", "OK", "就绪", "Ready"}, {"09:05:04", "WARN", "停止", "Stopped"}};
  core::rebuildRenderedLogsLocked();
}

nlohmann::json answerOf(const httplib::Response& w) {
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.get_header_value("Content-Type"), "application/json");
  return nlohmann::json::parse(w.body);
}

httplib::Response call(void (*handler)(const httplib::Request&, httplib::Response&),
                       const std::string& body) {
  httplib::Request r;
  r.method = "POST";
  r.body = body;
  httplib::Response w;
  handler(r, w);
  return w;
}

TEST(HandleLangTest, SwitchesBothWaysAndRendersTheLog) {
  resetState();
  nlohmann::json doc = answerOf(call(handleLang, R"({"lang":"en"})"));
  EXPECT_EQ(doc["lang"], "en");
  ASSERT_EQ(doc["logs"].size(), 2u);
  EXPECT_NE(doc["logs"][0].get<std::string>().find(">Ready<"), std::string::npos);

  doc = answerOf(call(handleLang, R"({"LANG":"zh"})"));
  EXPECT_EQ(doc["lang"], "zh");
  EXPECT_NE(doc["logs"][1].get<std::string>().find(">停止<"), std::string::npos);
  core::MutexLock lock(state.mu);
  EXPECT_EQ(state.rawLogs.size(), 2u) << "switching the language logs nothing";
}

TEST(HandleLangTest, SameCodeStillReRenders) {
  resetState();
  {
    core::MutexLock lock(state.mu);
    state.Logs = {"stale"};
  }
  const nlohmann::json doc = answerOf(call(handleLang, R"({"lang":"zh"})"));
  ASSERT_EQ(doc["logs"].size(), 2u);
  EXPECT_NE(doc["logs"][0].get<std::string>().find(">就绪<"), std::string::npos);
}

TEST(HandleLangTest, OtherCodesChangeNothing) {
  const char* bodies[] = {R"({"lang":"EN"})",
                          R"({"lang":"fr"})",
                          R"({"lang":""})",
                          R"({"lang":" en"})",
                          R"({"lang":5})",
                          R"({"lang":null})",
                          "",
                          "en",
                          R"(["en"])"};
  for (const char* body : bodies) {
    resetState();
    {
      core::MutexLock lock(state.mu);
      state.Logs = {"stale"};
    }
    const nlohmann::json doc = answerOf(call(handleLang, body));
    EXPECT_EQ(doc["lang"], "zh") << body;
    EXPECT_EQ(doc["logs"], nlohmann::json::array({"stale"})) << body;
  }
}

TEST(HandleClearTest, LeavesOnlyTheClearedEntryAndTheCounters) {
  resetState();
  {
    core::MutexLock lock(state.mu);
    state.Lang = "en";
    state.Running = true;
    state.SeenNos["12345678"] = true;
  }
  const nlohmann::json doc = answerOf(call(handleClear, "ignored"));
  ASSERT_EQ(doc["logs"].size(), 1u);
  const std::string line = doc["logs"][0];
  EXPECT_NE(line.find("<span class=\"log-ok\">Logs cleared.</span>"), std::string::npos) << line;
  EXPECT_EQ(doc["count"], 3);
  EXPECT_EQ(doc["dupCount"], 2);
  EXPECT_EQ(doc["totalAmount"], 1234.5);
  EXPECT_EQ(doc["running"], true);
  EXPECT_EQ(doc["SeenNos"], nlohmann::json({{"12345678", true}}));
  core::MutexLock lock(state.mu);
  ASSERT_EQ(state.rawLogs.size(), 1u);
  EXPECT_EQ(state.rawLogs[0].Level, "OK");
  EXPECT_EQ(state.rawLogs[0].Zh, "日志已清空。");
  EXPECT_EQ(state.rawLogs[0].En, "Logs cleared.");
  state.Running = false;
}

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

TEST(HandleInvoicesTest, SinceSendsOnlyNewerEntries) {
  {
    core::MutexLock lock(state.mu);
    state.Archived = core::ArchivedInvoices();
    for (const char* no : {"1", "2", "3"}) {
      core::ArchivedInvoice e;
      e.Number = no;
      e.DateFellBack = std::string(no) == "2";
      state.Archived.add(e);
    }
  }
  const auto numbers = [](const char* since) {
    httplib::Request r;
    r.method = "GET";
    if (since != nullptr) r.params.emplace("since", since);
    httplib::Response w;
    handleInvoices(r, w);
    const nlohmann::json doc = answerOf(w);
    EXPECT_EQ(doc["last"], 3);
    EXPECT_EQ(doc["checks"], 1);
    std::string out;
    for (const auto& e : doc["invoices"]) out += e["number"].get<std::string>();
    return out;
  };
  EXPECT_EQ(numbers(nullptr), "321");
  EXPECT_EQ(numbers("1"), "32");
  EXPECT_EQ(numbers("3"), "");
  // A number beyond the list (a page that outlived a restart) and junk.
  EXPECT_EQ(numbers("99"), "321");
  EXPECT_EQ(numbers("-1"), "321");
  EXPECT_EQ(numbers("2x"), "321");
}

}  // namespace
}  // namespace tallybox::control
