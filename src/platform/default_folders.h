// The folders a fresh process starts with, derived from the home folder.
#ifndef TALLYBOX_PLATFORM_DEFAULT_FOLDERS_H_
#define TALLYBOX_PLATFORM_DEFAULT_FOLDERS_H_

#include <string>

namespace tallybox::platform {

// home/Downloads, cleaned; "Downloads" (relative) when `home` is empty.
std::string defaultWatchDir(const std::string& home);

// home/Documents/Tallybox-Archive, cleaned; relative when `home` is empty.
std::string defaultOutputDir(const std::string& home);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_DEFAULT_FOLDERS_H_
