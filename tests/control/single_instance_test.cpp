// The start-up check against real listeners: this program's control server,
// a foreign HTTP server and a closed port.
#include "control/single_instance.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "control/server.h"
#include "platform/path.h"
#include "platform/runtime_files.h"

namespace tallybox::control {
namespace {

namespace fs = std::filesystem;

class ServingControl {
 public:
  ServingControl() {
    const core::Result<int> port = server_.bindLoopback();
    EXPECT_TRUE(port.ok());
    port_ = port.ok() ? port.value() : 0;
    thread_ = std::thread([this] { server_.serve(); });
    // A stop() before serving has begun would be lost; wait for the first
    // answer.
    for (int i = 0; i < 500 && !answersAsTallybox(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ServingControl() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(SingleInstanceTest, OnlyAStatusDocumentCounts) {
  ServingControl ours;
  EXPECT_TRUE(answersAsTallybox(ours.port()));

  httplib::Server foreign;
  foreign.Get(".*", [](const httplib::Request&, httplib::Response& w) {
    w.set_content(R"({"lang":"zh","running":false})", "application/json");
  });
  const int foreignPort = foreign.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { foreign.listen_after_bind(); });
  EXPECT_FALSE(answersAsTallybox(foreignPort));
  foreign.stop();
  serving.join();
  // Nothing listens there any more.
  EXPECT_FALSE(answersAsTallybox(foreignPort));
  EXPECT_FALSE(answersAsTallybox(0));
}

TEST(SingleInstanceTest, LiveLockAndAnsweringPortHandOver) {
  const fs::path home =
      fs::temp_directory_path() / ("tallybox_claim_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  // In the runtime folder of the user: home/.cache/tallybox on Linux.
  const std::string portFile =
      platform::joinPath(platform::runtimeFolder(platform::pathToUTF8(home)), "instance.port");
  {
    const InstanceClaim first = InstanceClaim::decide(home.string());
    EXPECT_EQ(first.runningPort(), 0);
    ASSERT_EQ(first.portFile(), portFile);
    ServingControl ours;
    first.recordPort(ours.port());
    // The lock is taken (by `first`) and the recorded port answers.
    const InstanceClaim second = InstanceClaim::decide(home.string());
    EXPECT_EQ(second.runningPort(), ours.port());
    forgetPort(first.portFile(), ours.port() + 1);  // not ours: stays
    EXPECT_TRUE(fs::exists(first.portFile()));
    forgetPort(first.portFile(), ours.port());
    EXPECT_FALSE(fs::exists(first.portFile()));
  }
  // The lock went with `first`; a port file left behind is not read, and
  // goes.
  {
    ServingControl other;
    ASSERT_TRUE(platform::writePrivateFile(portFile, std::to_string(other.port())).ok());
    const InstanceClaim stale = InstanceClaim::decide(home.string());
    EXPECT_EQ(stale.runningPort(), 0);
    EXPECT_FALSE(fs::exists(portFile));
  }
  // Without a home folder there is nothing to share and nothing to record.
  const InstanceClaim none = InstanceClaim::decide("");
  EXPECT_EQ(none.runningPort(), 0);
  EXPECT_EQ(none.portFile(), "");
  fs::remove_all(home);
}

TEST(SingleInstanceTest, PreferredPortIsStablePerHome) {
  for (const char* home : {"", "/home/a", "/home/b", "C:\\Users\\a"}) {
    const int port = preferredPort(home);
    EXPECT_GE(port, 21000) << home;
    EXPECT_LT(port, 32000) << home;
    EXPECT_EQ(port, preferredPort(home)) << home;
  }
  EXPECT_NE(preferredPort("/home/a"), preferredPort("/home/b"));
}

}  // namespace
}  // namespace tallybox::control
