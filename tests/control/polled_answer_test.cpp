// The polled routes' tags: 304 while nothing changed for a page that sends
// If-None-Match, a new body once something did, and always the body for a
// client that sends no tag; and the state's version, which every change
// moves on and no read does.
#include "control/polled_answer.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/temp_dir.h"
#include "control/handlers.h"
#include "core/state.h"
#include "handler_testing.h"
#include "invoice/archive.h"
#include "invoice/ledger_check.h"
#include "invoice/number_claims.h"

namespace tallybox::control {
namespace {

using core::state;
using handler_test::bodyOf;
using handler_test::resetState;
using Handler = void (*)(const httplib::Request&, httplib::Response&);

httplib::Response get(Handler handler, const std::string& tag = "",
                      const std::string& method = "GET") {
  httplib::Request r;
  r.method = method;
  if (!tag.empty()) r.headers.emplace("If-None-Match", tag);
  httplib::Response w;
  handler(r, w);
  return w;
}

// An archive root holding one archived invoice and no ledger: a check of it
// finds one row missing.
std::string archiveWithoutLedger() {
  const std::string root = testutil::makeTempDir("tallybox_polled_");
  const std::filesystem::path folder = std::filesystem::path(root) / "2024-05" / "office";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "2024-05-03_seller_106.00_24320000000000000001.pdf") << "x";
  return root;
}

void archiveOneInvoice() {
  core::MutexLock lock(state.mu);
  core::ArchivedInvoice e;
  e.Number = "24320000000000000009";
  state.Archived.add(e);
}

// A check's result counts only while its root is still the archive root.
void checkLedgersOf(const std::string& root) {
  {
    core::MutexLock lock(state.mu);
    state.OutputDir = root;
  }
  invoice::startArchiveCheck(root);
  invoice::waitForArchiveChecks();
}

struct PolledRoute {
  const char* name;
  Handler handler;
  std::function<void()> before;  // the state the first answer shows
  std::function<void()> change;
};

// For each route: a page that holds the current tag gets 304 and no body;
// a plain client gets the whole answer every time; after a change, both
// get the new answer, under a new tag.
TEST(PolledAnswerTest, NotModifiedUntilAChange) {
  const std::string root = archiveWithoutLedger();
  const std::string empty = testutil::makeTempDir("tallybox_polled_");
  const auto nothing = [] {};
  const PolledRoute routes[] = {
      {"status", &handleStatus, nothing, [] { core::addDualLog("OK", "新", "new"); }},
      {"invoices", &handleInvoices, nothing, &archiveOneInvoice},
      {"ledger check", &handleLedgerCheck, [&empty] { checkLedgersOf(empty); },
       [&root] { checkLedgersOf(root); }},
  };
  for (const PolledRoute& route : routes) {
    SCOPED_TRACE(route.name);
    resetState();
    route.before();
    const httplib::Response first = get(route.handler);
    ASSERT_EQ(first.status, 200);
    const std::string tag = first.get_header_value("ETag");
    ASSERT_TRUE(tag.starts_with('"') && tag.ends_with('"') && tag.size() > 2) << tag;
    EXPECT_EQ(first.get_header_value("Content-Type"), "application/json");
    const std::string body = bodyOf(first);

    const httplib::Response unchanged = get(route.handler, tag);
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_EQ(bodyOf(unchanged), "");
    EXPECT_EQ(unchanged.get_header_value("ETag"), tag);
    const httplib::Response plain = get(route.handler);
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(bodyOf(plain), body);

    route.change();
    const httplib::Response changed = get(route.handler, tag);
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.get_header_value("ETag"), tag);
    EXPECT_NE(bodyOf(changed), body);
    const httplib::Response plainAfter = get(route.handler);
    EXPECT_EQ(plainAfter.status, 200);
    EXPECT_EQ(bodyOf(plainAfter), bodyOf(changed));
    EXPECT_EQ(get(route.handler, changed.get_header_value("ETag")).status, 304);
  }
  std::filesystem::remove_all(root);
  std::filesystem::remove_all(empty);
}

TEST(PolledAnswerTest, IfNoneMatchForms) {
  resetState();
  const std::string tag = get(&handleStatus).get_header_value("ETag");
  const std::string otherRun = "\"1-" + tag.substr(tag.find('-') + 1);
  struct Case {
    std::string field;
    const char* method;
    int status;
  } cases[] = {
      {tag, "GET", 304},
      {tag, "HEAD", 304},
      {"W/" + tag, "GET", 304},
      {"\"x\", " + tag, "GET", 304},
      {"\"x\"," + tag + ",\"y\"", "GET", 304},
      {"*", "GET", 304},
      {"\"x\"", "GET", 200},
      {otherRun, "GET", 200},
      {tag.substr(0, tag.size() - 1), "GET", 200},
      {tag.substr(1, tag.size() - 2), "GET", 200},
      {",", "GET", 200},
      // Only a read is answered from the page's copy.
      {tag, "POST", 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(&handleStatus, c.field, c.method).status, c.status) << c.method << " " << c.field;
  }
}

uint64_t stateVersion() {
  core::ReaderMutexLock lock(state.mu);
  return core::stateVersionLocked();
}

// Changes are counted by construction (every writing hold of mu), so what
// needs watching is that they all hold mu that way, and that the polled
// reads never do: an idle page would rebuild the document at every poll.
TEST(StateVersionTest, ChangesMoveItOnAndReadsDoNot) {
  const std::string root = archiveWithoutLedger();
  const auto post = [](Handler handler, const std::string& body) {
    return [handler, body] { handler_test::call(handler, body); };
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    bool changes;
  } cases[] = {
      {"GET /api/status", [] { get(&handleStatus); }, false},
      {"GET /api/invoices", [] { get(&handleInvoices); }, false},
      {"GET /api/ledger-check", [] { get(&handleLedgerCheck); }, false},
      {"GET /api/pack/months", [] { get(&handlePackMonths); }, false},
      {"GET /api/pack/progress", [] { get(&handlePackProgress); }, false},
      {"numbersBeingFiled", [] { invoice::numbersBeingFiled(); }, false},
      {"tr", [] { core::tr("中", "en"); }, false},
      {"currentLang", [] { core::currentLang(); }, false},
      {"POST /api/lang", post(&handleLang, R"({"lang":"en"})"), true},
      {"POST /api/clear", post(&handleClear, ""), true},
      {"POST /api/stop", post(&handleStop, ""), true},
      {"addDualLog", [] { core::addDualLog("OK", "中", "en"); }, true},
      {"an archived invoice", &archiveOneInvoice, true},
      {"registry rebuild",
       [&root] {
         {
           core::MutexLock lock(state.mu);
           invoice::beginRegistryRebuildLocked();
         }
         invoice::loadExistingRecords(root);
       },
       true},
      {"a ledger check's result", [&root] { checkLedgersOf(root); }, true},
  };
  for (const Case& c : cases) {
    resetState();
    const uint64_t before = stateVersion();
    c.run();
    EXPECT_EQ(stateVersion() != before, c.changes) << c.what;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tallybox::control
