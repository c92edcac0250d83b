#include "core/status_document.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/json_text.h"
#include "core/state.h"

namespace tallybox::core {
namespace {

TEST(JSONNumberTest, ShortestRoundTripForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {12.5, "12.5"},
      {1234.56, "1234.56"},
      {1e21, "1e+21"},
      {1e-7, "1e-07"},
      {1e-6, "0.000001"},
      {106, "106"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-58.5, "-58.5"},
      {1e20, "100000000000000000000"},
      {123456789.01, "123456789.01"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendJSONNumber(c.v, &out);
    EXPECT_EQ(out, c.text) << c.v;
  }
}

TEST(JSONStringTest, EscapesAndRepairs) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"<>&\"'", "\"\\u003c\\u003e\\u0026\\\"'\""},
      {"a\\b\n\t\r\x01", "\"a\\\\b\\n\\t\\r\\u0001\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"ok\xff"
       "x\xe4\xb8",
       "\"ok\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd\""},
      {"发票", "\"发票\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const Case& c : cases) {
    std::string out;
    appendJSONString(c.in, &out);
    EXPECT_EQ(out, c.out);
  }
}

TEST(StatusDocumentTest, ExactBytes) {
  core::MutexLock lock(state.mu);
  AppState saved;
  state.Lang = "en";
  state.Running = true;
  state.WatchDir = "/w<1>";
  state.OutputDir = "/o&";
  state.IncludeSubfolders = true;
  state.Count = 3;
  state.DupCount = 1;
  state.TotalAmount = 1234.5;
  state.Logs = {"<b>x</b>"};
  state.SeenNos = {{"24112000000012345678", true}, {"12345678", true}, {"INV1", true}};
  state.Processing = {};
  state.ScansQueued = 5;
  state.ScansDone = 1;
  EXPECT_EQ(
      statusDocumentLocked(),
      "{\"lang\":\"en\",\"running\":true,\"watchDir\":\"/w\\u003c1\\u003e\","
      "\"outputDir\":\"/"
      "o\\u0026\",\"includeSubfolders\":true,\"count\":3,\"dupCount\":1,\"totalAmount\":1234.5,"
      "\"logs\":[\"\\u003cb\\u003ex\\u003c/b\\u003e\"],"
      "\"SeenNos\":{\"12345678\":true,\"24112000000012345678\":true,\"INV1\":true},"
      "\"Processing\":{},\"scansQueued\":5,\"scansDone\":1}\n");
  state.ScansQueued = 0;
  state.ScansDone = 0;
  state.Logs.clear();
  state.SeenNos.clear();
  state.Count = 0;
  state.TotalAmount = 0;
  state.Running = false;
  state.IncludeSubfolders = false;
  EXPECT_EQ(statusDocumentLocked(),
            "{\"lang\":\"en\",\"running\":false,\"watchDir\":\"/w\\u003c1\\u003e\","
            "\"outputDir\":\"/"
            "o\\u0026\",\"includeSubfolders\":false,\"count\":0,\"dupCount\":1,\"totalAmount\":0,"
            "\"logs\":[],\"SeenNos\":{},\"Processing\":{},\"scansQueued\":0,\"scansDone\":0}\n");
  state.Lang = saved.Lang;
  state.WatchDir.clear();
  state.OutputDir.clear();
  state.DupCount = 0;
}

// One build per version: answers until the next change share the bytes.
TEST(StatusDocumentTest, BuiltOncePerVersion) {
  const StatusSnapshot first = currentStatusDocument();
  const StatusSnapshot again = currentStatusDocument();
  EXPECT_EQ(again.version, first.version);
  EXPECT_EQ(again.text.get(), first.text.get());
  {
    MutexLock lock(state.mu);
    ++state.DupCount;
  }
  const StatusSnapshot changed = currentStatusDocument();
  EXPECT_GT(changed.version, first.version);
  EXPECT_NE(*changed.text, *first.text);
  {
    ReaderMutexLock lock(state.mu);
    EXPECT_EQ(*changed.text, statusDocumentLocked());
    EXPECT_EQ(changed.version, stateVersionLocked());
  }
  MutexLock lock(state.mu);
  --state.DupCount;
}

}  // namespace
}  // namespace tallybox::core
