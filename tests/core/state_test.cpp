#include "core/state.h"

#include <gtest/gtest.h>

#include "common/app_state.h"

namespace tallybox::core {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { testutil::resetAppState(); }
  void setLang(const std::string& lang) {
    core::MutexLock lock(state.mu);
    state.Lang = lang;
    rebuildRenderedLogsLocked();
  }
  std::vector<std::string> logs() {
    core::MutexLock lock(state.mu);
    return state.Logs;
  }
};

// Strips the time span so lines can be compared exactly.
std::string withoutTime(const std::string& line) {
  const std::string head = "<span class=\"log-time\">[";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  EXPECT_EQ(line.substr(head.size() + 8, 9), "]</span><") << line;
  return line.substr(head.size() + 8 + 8);
}

TEST_F(LogTest, KeepsTheNewestHundred) {
  for (int i = 1; i <= 101; ++i) {
    // Concatenating onto a named string: GCC 12 at -O2 reports a false
    // -Wrestrict overlap for "literal" + std::to_string(i).
    const std::string n = std::to_string(i);
    addDualLog("OK", "z" + n, "e" + n);
  }
  core::MutexLock lock(state.mu);
  ASSERT_EQ(state.rawLogs.size(), 100u);
  ASSERT_EQ(state.Logs.size(), 100u);
  EXPECT_EQ(state.rawLogs.front().Zh, "z2");
  EXPECT_EQ(state.rawLogs.back().En, "e101");
  EXPECT_NE(state.Logs.front().find(">z2</span>"), std::string::npos);
}

// Each entry is rendered on its own as it arrives; the lines must stay what
// a full re-render gives, across the trim at 100 and after a clear.
TEST_F(LogTest, AddedLinesMatchAFullRender) {
  const auto expectFullRender = [](const char* when) {
    core::MutexLock lock(state.mu);
    const std::vector<std::string> incremental = state.Logs;
    rebuildRenderedLogsLocked();
    EXPECT_EQ(incremental, state.Logs) << when;
  };
  const char* levels[] = {"OK", "WARN", "ERR"};
  for (int i = 1; i <= 130; ++i) {
    const std::string n = std::to_string(i);
    addDualLog(levels[i % 3], "中<" + n, "en&" + n);
    if (i == 99 || i == 100 || i == 101 || i == 130) expectFullRender("growing");
  }
  setLang("en");
  addDualLog("OK", "z", "e'");
  expectFullRender("after a language switch");
  {
    core::MutexLock lock(state.mu);
    state.rawLogs.clear();
    state.Logs.clear();
  }
  addDualLog("OK", "清", "cleared");
  expectFullRender("after a clear");
  EXPECT_EQ(logs().size(), 1u);
}

TEST_F(LogTest, ClassAndLanguageSelection) {
  struct Case {
    const char* level;
    const char* lang;
    const char* rendered;
  } cases[] = {
      {"OK", "zh", "<span class=\"log-ok\">中</span>"},
      {"WARN", "zh", "<span class=\"log-warn\">中</span>"},
      {"ERR", "en", "<span class=\"log-err\">en</span>"},
      {"warn", "en", "<span class=\"log-ok\">en</span>"},
      {"err", "", "<span class=\"log-ok\">中</span>"},
      {"OK", "fr", "<span class=\"log-ok\">中</span>"},
      {"OK", "EN", "<span class=\"log-ok\">中</span>"},
  };
  for (const Case& c : cases) {
    SetUp();
    addDualLog(c.level, "中", "en");
    setLang(c.lang);
    ASSERT_EQ(logs().size(), 1u);
    EXPECT_EQ(withoutTime(logs()[0]), c.rendered) << c.level << " " << c.lang;
  }
}

TEST_F(LogTest, EscapesTimeAndText) {
  addDualLog("OK", "a&b<c>\"d'e", "x");
  const std::string line = logs()[0];
  EXPECT_EQ(withoutTime(line), "<span class=\"log-ok\">a&amp;b&lt;c&gt;&#34;d&#39;e</span>");
  core::MutexLock lock(state.mu);
  state.rawLogs[0].Time = "<&>";
  rebuildRenderedLogsLocked();
  EXPECT_EQ(state.Logs[0].rfind("<span class=\"log-time\">[&lt;&amp;&gt;]</span>", 0), 0u);
}

TEST_F(LogTest, TrPicksByTheExactCode) {
  setLang("en");
  EXPECT_EQ(tr("中", "en"), "en");
  setLang("En");
  EXPECT_EQ(tr("中", "en"), "中");
  setLang("");
  EXPECT_EQ(tr("中", "en"), "中");
}

}  // namespace
}  // namespace tallybox::core
