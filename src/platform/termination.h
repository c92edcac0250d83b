// An orderly end on request: work that must reach the disk before the
// process goes (queued ledger rows) gets a bounded chance to finish when the
// user or the system asks the program to stop.
#ifndef TALLYBOX_PLATFORM_TERMINATION_H_
#define TALLYBOX_PLATFORM_TERMINATION_H_

#include <chrono>
#include <functional>

namespace tallybox::platform {

// The longest a request to stop waits for `beforeExit`.
constexpr std::chrono::seconds kExitFlushLimit{10};

// Arranges for `beforeExit` to run once when the process is asked to end
// (POSIX: SIGINT, SIGTERM or SIGHUP; Windows: Ctrl+C, Ctrl+Break, closing
// the console, log-off or shutdown). The process then ends as the request
// would have ended it: on POSIX by the same signal. It ends without waiting
// further after kExitFlushLimit, or on POSIX at a second request.
// Call once, from main, before any other thread starts: on POSIX the signals
// are blocked in every thread and taken by one thread of this module.
void onTerminationRequest(std::function<void()> beforeExit);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_TERMINATION_H_
