#include "platform/launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace tallybox::platform {

core::Status launchDetached(const std::string& program, const std::vector<std::string>& args,
                            OnProgramEnd onEnd) {
  if (recordLaunchForTesting(program, args)) return core::Status::OK();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The server ignores SIGPIPE; the child gets the default disposition back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Our threads block the stop signals (termination.h); the child must not
  // inherit that, or the browser it starts could not be stopped.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    return core::Status::Error("start " + program + ": " + std::strerror(err));
  }
  // Reap the child whenever it ends, without making the caller wait.
  std::thread([pid, onEnd = std::move(onEnd)] {
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // An end that cannot be observed (reaped elsewhere) counts as a good one:
    // only a launcher known to have failed is reported.
    if (onEnd) onEnd(got != pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
  }).detach();
  return core::Status::OK();
}

void openBrowser(const std::string& url, std::function<void(bool opened)> onOutcome) {
  OnProgramEnd onEnd;
  if (onOutcome) onEnd = onOutcome;
  const core::Status started = launchDetached("xdg-open", {url}, std::move(onEnd));
  if (!started.ok() && onOutcome) onOutcome(false);
}

void openFileManager(const std::string& folder) { (void)launchDetached("xdg-open", {folder}); }

}  // namespace tallybox::platform
