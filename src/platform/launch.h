// Starting desktop programs: an argument vector, never a shell, never waited
// for; the child is reaped in the background so no zombie stays behind.
#ifndef TALLYBOX_PLATFORM_LAUNCH_H_
#define TALLYBOX_PLATFORM_LAUNCH_H_

#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tallybox::platform {

// Called once when a launched program has ended: true when it ended with
// status 0 (or its end could not be observed). Runs on a background thread.
using OnProgramEnd = std::function<void(bool exitedWell)>;

// Starts `program` (looked up on PATH) with `args`. Returns once the process
// has been started; fails when it cannot be started. `onEnd`, when given,
// is called when the program ends; never when the start failed.
core::Status launchDetached(const std::string& program, const std::vector<std::string>& args,
                            OnProgramEnd onEnd = nullptr);

// Opens `url` in the default browser (Linux: xdg-open URL; Windows: rundll32
// url.dll,FileProtocolHandler URL). `onOutcome`, when given, is called once:
// with false when the launcher cannot be started (on this thread, before
// openBrowser returns) or ends unsuccessfully, with true when it ends well
// (on a background thread then). A launcher that stays with the browser it
// started reports only when the browser ends.
void openBrowser(const std::string& url, std::function<void(bool opened)> onOutcome = nullptr);

// Shows `folder` in the file manager (Linux: xdg-open FOLDER; Windows:
// explorer FOLDER). Failures are ignored.
void openFileManager(const std::string& folder);

// For tests: while a recorder is set, launchDetached starts nothing and
// hands it the program and its arguments instead (the launch succeeds, and
// its onEnd is never called). An empty recorder restores real launches.
using LaunchRecorder =
    std::function<void(const std::string& program, const std::vector<std::string>& args)>;
void setLaunchRecorderForTesting(LaunchRecorder recorder);

// Whether a recorder took this launch; for launchDetached's own use.
bool recordLaunchForTesting(const std::string& program, const std::vector<std::string>& args);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_LAUNCH_H_
