#include "platform/default_folders.h"

#include "platform/path.h"

namespace tallybox::platform {

std::string defaultWatchDir(const std::string& home) { return joinClean({home, "Downloads"}); }

std::string defaultOutputDir(const std::string& home) {
  return joinClean({home, "Documents", "Tallybox-Archive"});
}

}  // namespace tallybox::platform
