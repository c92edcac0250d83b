#include "control/single_instance.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/dir_watcher.h"

namespace tallybox::control {
namespace {

constexpr size_t kMaxPortFileBytes = 32;
constexpr std::chrono::milliseconds kRetryStep{100};

// The port recorded in `portFile`, or 0 when there is none or it is not a
// port number.
int readPort(const std::string& portFile) {
  const core::Result<std::string> text = platform::readSmallFile(portFile, kMaxPortFileBytes);
  if (!text.ok()) return 0;
  std::string_view digits = text.value();
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) {
    digits.remove_suffix(1);
  }
  int port = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 0;
  return port > 0 && port < 65536 ? port : 0;
}

// True when `body` holds the members every status document has, of their
// types; members added since (an option, say) do not matter, so copies of
// different versions still find each other.
bool isStatusDocument(const std::string& body) {
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return false;
  const auto has = [&doc](const char* name, nlohmann::json::value_t type) {
    const auto it = doc.find(name);
    return it != doc.end() && it->type() == type;
  };
  using T = nlohmann::json::value_t;
  const auto hasNumber = [&doc](const char* name) {
    const auto it = doc.find(name);
    return it != doc.end() && it->is_number();
  };
  return has("lang", T::string) && has("running", T::boolean) && has("watchDir", T::string) &&
         has("outputDir", T::string) && hasNumber("count") && hasNumber("dupCount") &&
         hasNumber("totalAmount") && has("logs", T::array) && has("SeenNos", T::object) &&
         has("Processing", T::object);
}

}  // namespace

bool answersAsTallybox(int port) {
  if (port <= 0 || port >= 65536) return false;
  try {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(3, 0);
    client.set_write_timeout(1, 0);
    // The control server answers only requests that name it as their host.
    const httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(port)}};
    const httplib::Result res = client.Get("/api/status", headers);
    return res && res->status == 200 && isStatusDocument(res->body);
  } catch (...) {
    return false;
  }
}

int preferredPort(std::string_view home) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : home) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return 21000 + static_cast<int>(h % 11000);
}

InstanceClaim InstanceClaim::decide(const std::string& home) {
  InstanceClaim claim;
  const std::string folder = platform::runtimeFolder(home);
  if (folder.empty() || !platform::createPrivateFolder(folder).ok()) return claim;
  claim.portFile_ = platform::joinPath(folder, "instance.port");
  const std::string lockFile = platform::joinPath(folder, "instance.lock");
  const auto deadline = std::chrono::steady_clock::now() + kWaitForRunningCopy;
  for (;;) {
    core::Result<platform::FileLock> lock = platform::FileLock::tryLock(lockFile);
    if (lock.ok() && lock.value().held()) {
      // No copy lives: whatever the port file says is left from one that
      // died, and must not be read by a start that comes after this one.
      (void)platform::removeFile(claim.portFile_);
      claim.lock_ = std::move(lock).value();
      return claim;
    }
    // Taken by a live copy, or no locking here at all: the port decides.
    const int port = readPort(claim.portFile_);
    if (port > 0 && answersAsTallybox(port)) {
      claim.runningPort_ = port;
      return claim;
    }
    // A copy that holds the lock may still be starting; one that never
    // answers is not worth more than the wait.
    if (!lock.ok() || std::chrono::steady_clock::now() >= deadline) return claim;
    std::this_thread::sleep_for(kRetryStep);
  }
}

void InstanceClaim::recordPort(int port) const {
  if (portFile_.empty()) return;
  (void)platform::writePrivateFile(portFile_, std::to_string(port) + "\n");
}

void forgetPort(const std::string& portFile, int port) {
  if (portFile.empty() || port <= 0 || readPort(portFile) != port) return;
  (void)platform::removeFile(portFile);
}

}  // namespace tallybox::control
