// handleLang, handleClear, handleInvoices and the invoice list's folder
// button against the process-wide state.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/native_path.h"
#include "common/temp_dir.h"
#include "control/handlers.h"
#include "core/state.h"
#include "handler_testing.h"
#include "platform/launch.h"
#include "platform/path.h"

namespace tallybox::control {
namespace {

using core::state;
using handler_test::answerOf;
using handler_test::call;
using handler_test::resetState;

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

// The folder button shows the folder of an invoice this run filed; its
// category folder has a Chinese name, which must reach the file manager
// whole (on Windows through UTF-16, never the ANSI code page).
TEST(OpenArchivedFolderTest, ShowsAChineseCategoryFolder) {
  resetState();
  const std::string root = testutil::makeTempDir("tallybox_open_");
  ASSERT_FALSE(root.empty());
  const std::string folder = platform::joinClean({root, "2024-05", "餐饮招待"});
  std::filesystem::create_directories(testutil::u8(folder));
  uint64_t seq = 0;
  {
    core::MutexLock lock(state.mu);
    core::ArchivedInvoice e;
    e.Number = "24112000000012345678";
    e.Path = platform::joinClean({folder, "2024-05-03_示例_106.00_24112000000012345678.pdf"});
    state.Archived.add(e);
    seq = state.Archived.lastSeq();
  }
  std::vector<std::vector<std::string>> launches;
  platform::setLaunchRecorderForTesting(
      [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> launch{program};
        launch.insert(launch.end(), args.begin(), args.end());
        launches.push_back(launch);
      });
  EXPECT_TRUE(openArchivedFolder(seq));
  EXPECT_FALSE(openArchivedFolder(seq + 1));
  platform::setLaunchRecorderForTesting(nullptr);
  std::filesystem::remove_all(testutil::u8(root));
  ASSERT_EQ(launches.size(), 1u);
  ASSERT_EQ(launches[0].size(), 2u);
  EXPECT_EQ(launches[0][1], platform::absoluteClean(folder));
}

}  // namespace
}  // namespace tallybox::control
