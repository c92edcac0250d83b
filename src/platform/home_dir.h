// The current user's home folder.
#ifndef TALLYBOX_PLATFORM_HOME_DIR_H_
#define TALLYBOX_PLATFORM_HOME_DIR_H_

#include <string>

namespace tallybox::platform {

// Linux: $HOME when set and non-empty, else the password database entry.
// Windows: the user profile folder. Returns empty text when unknown.
std::string homeFolder();

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_HOME_DIR_H_
