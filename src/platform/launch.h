// Starting desktop programs: an argument vector, never a shell, never waited
// for; the child is reaped in the background so no zombie stays behind.
#ifndef TALLYBOX_PLATFORM_LAUNCH_H_
#define TALLYBOX_PLATFORM_LAUNCH_H_

#include <string>
#include <vector>

#include "core/result.h"

namespace tallybox::platform {

// Starts `program` (looked up on PATH) with `args`. Returns once the process
// has been started; fails when it cannot be started.
core::Status launchDetached(const std::string& program, const std::vector<std::string>& args);

// Opens `url` in the default browser (Linux: xdg-open URL; Windows: rundll32
// url.dll,FileProtocolHandler URL). Failures are ignored.
void openBrowser(const std::string& url);

// Shows `folder` in the file manager (Linux: xdg-open FOLDER; Windows:
// explorer FOLDER). Failures are ignored.
void openFileManager(const std::string& folder);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_LAUNCH_H_
