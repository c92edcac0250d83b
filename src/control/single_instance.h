// One running copy per user and home folder. The copy that runs holds a
// lock file in the runtime folder for its whole life and records its port
// next to it; a later start that finds the lock taken asks that port for
// the status document and, when a control server answers, hands the user
// over to it instead of starting a second listener and watcher. A port file
// left by a copy that died, or a port now used by another program, is never
// trusted: only a live lock plus an answer that is a status document count.
#ifndef TALLYBOX_CONTROL_SINGLE_INSTANCE_H_
#define TALLYBOX_CONTROL_SINGLE_INSTANCE_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/runtime_files.h"

namespace tallybox::control {

// The longest a start waits for a copy that holds the lock to answer (it
// may itself be starting) before it starts as a copy of its own.
inline constexpr std::chrono::milliseconds kWaitForRunningCopy{8000};

// True when a control server answers at 127.0.0.1:`port` with a status
// document (all ten members). Blocks for at most a few seconds; takes no
// lock of the program's.
bool answersAsTallybox(int port);

// A port in 21000..31999 derived from `home`, tried before a port the
// system picks, so one user's page keeps its address (and the browser's
// storage for it) from run to run. Never in either system's range of
// ephemeral ports.
int preferredPort(std::string_view home);

// The outcome of the start-up check.
class InstanceClaim {
 public:
  // Decides for a start with the home folder `home`. Returns a claim that
  // either names the port of a running copy that answered (runningPort() >
  // 0: hand over and end) or lets this process run (it then holds the lock,
  // when one could be taken). Blocks up to kWaitForRunningCopy while a copy
  // holds the lock without answering. Never fails: without a usable runtime
  // folder the process simply runs.
  static InstanceClaim decide(const std::string& home);

  int runningPort() const { return runningPort_; }

  // The port file to record this process's port in; empty when none.
  const std::string& portFile() const { return portFile_; }

  // Records `port` for later starts. Failures are dropped: a start that
  // cannot find the file runs a copy of its own.
  void recordPort(int port) const;

 private:
  int runningPort_ = 0;
  std::string portFile_;
  platform::FileLock lock_;
};

// Removes `portFile` if it still names `port` (a copy that started after a
// wait may have replaced it). Failures are dropped.
void forgetPort(const std::string& portFile, int port);

}  // namespace tallybox::control

#endif  // TALLYBOX_CONTROL_SINGLE_INSTANCE_H_
