// Which processes are running: the program names its temporary files after
// its process id, so a file named after a process that no longer runs is
// known to be left over.
#ifndef TALLYBOX_PLATFORM_PROCESS_INFO_H_
#define TALLYBOX_PLATFORM_PROCESS_INFO_H_

#include <cstdint>

namespace tallybox::platform {

// The id of this process.
uint64_t currentProcessId();

// Whether a process with the id `pid` exists now. Any doubt (no right to
// ask, an id out of range for the system) answers true.
bool processExists(uint64_t pid);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_PROCESS_INFO_H_
