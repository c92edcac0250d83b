// Calls a control handler against the process-wide state, as a request
// would, and reads its answer.
#ifndef TALLYBOX_TESTS_CONTROL_HANDLER_TESTING_H_
#define TALLYBOX_TESTS_CONTROL_HANDLER_TESTING_H_

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/app_state.h"
#include "core/state.h"

namespace tallybox::control::handler_test {

// Folders "/w" and "/o", some counters and two log lines.
inline void resetState() {
  testutil::resetAppState("/w", "/o");
  core::MutexLock lock(core::state.mu);
  core::state.Count = 3;
  core::state.DupCount = 2;
  core::state.TotalAmount = 1234.5;
  core::state.rawLogs = {{"09:05:03", "OK", "就绪", "Ready"},
                         {"09:05:04", "WARN", "停止", "Stopped"}};
  core::rebuildRenderedLogsLocked();
}

// The body `w` would send: its text, or what its content provider writes.
inline std::string bodyOf(const httplib::Response& w) {
  if (!w.content_provider_) return w.body;
  std::string out;
  httplib::DataSink sink;
  sink.write = [&out](const char* data, size_t n) {
    out.append(data, n);
    return true;
  };
  while (out.size() < w.content_length_) {
    const size_t before = out.size();
    if (!w.content_provider_(before, w.content_length_ - before, sink) || out.size() == before) {
      ADD_FAILURE() << "the content provider stopped at " << before;
      break;
    }
  }
  return out;
}

inline nlohmann::json answerOf(const httplib::Response& w) {
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.get_header_value("Content-Type"), "application/json");
  return nlohmann::json::parse(bodyOf(w));
}

inline httplib::Response call(void (*handler)(const httplib::Request&, httplib::Response&),
                              const std::string& body) {
  httplib::Request r;
  r.method = "POST";
  r.body = body;
  httplib::Response w;
  handler(r, w);
  return w;
}

}  // namespace tallybox::control::handler_test

#endif  // TALLYBOX_TESTS_CONTROL_HANDLER_TESTING_H_
