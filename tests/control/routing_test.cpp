#include <gtest/gtest.h>

#include "control/path_clean.h"
#include "control/sender_guard.h"

namespace tallybox::control {
namespace {

TEST(CleanURLPathTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/api/status", "/api/status"},
      {"/api/status/", "/api/status/"},
      {"/api/../api/status", "/api/status"},
      {"//api//status", "/api/status"},
      {"/api/./status", "/api/status"},
      {"/..", "/"},
      {"/../..", "/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/a/./", "/a/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanURLPath(in), out) << in;
}

TEST(EncodeURLPathTest, KeepsSlashesAndUnreserved) {
  EXPECT_EQ(encodeURLPath("/a b/发"), "/a%20b/%E5%8F%91");
  EXPECT_EQ(encodeURLPath("/x\r\nSet-Cookie:"), "/x%0D%0ASet-Cookie%3A");
}

TEST(SenderGuardTest, Table) {
  struct Case {
    const char* host;
    bool hasOrigin;
    const char* origin;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8080", false, "", true},
      {"localhost:8080", false, "", true},
      {"LOCALHOST:8080", false, "", true},
      {"127.0.0.1:8080", true, "http://127.0.0.1:8080", true},
      {"127.0.0.1:8080", true, "http://localhost:8080", true},
      {"127.0.0.1:8081", false, "", false},
      {"evil.example:8080", false, "", false},
      {"", false, "", false},
      {"127.0.0.1", false, "", false},
      {"127.0.0.1:8080", true, "http://evil.example", false},
      {"127.0.0.1:8080", true, "null", false},
      {"127.0.0.1:8080", true, "", false},
      {"127.0.0.1:8080", true, "https://127.0.0.1:8080", false},
      {"127.0.0.1:8080", true, "http://127.0.0.1:8080.evil", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(senderAllowed(8080, c.host, c.hasOrigin, c.origin), c.allowed)
        << c.host << " " << c.origin;
  }
}

}  // namespace
}  // namespace tallybox::control
