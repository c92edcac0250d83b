// Where the running program lies, for the files shipped beside it.
#ifndef TALLYBOX_PLATFORM_PROGRAM_DIR_H_
#define TALLYBOX_PLATFORM_PROGRAM_DIR_H_

#include <string>

namespace tallybox::platform {

// The folder holding the running executable (UTF-8, no trailing
// separator); empty text when the system cannot tell. Takes no lock.
std::string programFolder();

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_PROGRAM_DIR_H_
