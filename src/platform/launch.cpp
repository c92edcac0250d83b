#include "platform/launch.h"

#include <mutex>
#include <utility>

namespace tallybox::platform {
namespace {

std::mutex recorderMu;
LaunchRecorder& recorder() {
  static LaunchRecorder r;  // guarded by recorderMu
  return r;
}

}  // namespace

void setLaunchRecorderForTesting(LaunchRecorder r) {
  std::lock_guard<std::mutex> lock(recorderMu);
  recorder() = std::move(r);
}

bool recordLaunchForTesting(const std::string& program, const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> lock(recorderMu);
  if (!recorder()) return false;
  recorder()(program, args);
  return true;
}

}  // namespace tallybox::platform
