// The folders a fresh process starts with, derived from the home folder.
#ifndef TALLYBOX_CORE_DEFAULT_FOLDERS_H_
#define TALLYBOX_CORE_DEFAULT_FOLDERS_H_

#include <string>

namespace tallybox::core {

// home/Downloads, cleaned; "Downloads" (relative) when `home` is empty.
std::string defaultWatchDir(const std::string& home);

// home/Documents/Tallybox-Archive, cleaned; relative when `home` is empty.
std::string defaultOutputDir(const std::string& home);

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_DEFAULT_FOLDERS_H_
