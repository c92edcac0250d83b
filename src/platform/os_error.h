// The system's own words for an error code: errno values on POSIX, Win32
// error codes (GetLastError) on Windows.
#ifndef TALLYBOX_PLATFORM_OS_ERROR_H_
#define TALLYBOX_PLATFORM_OS_ERROR_H_

#include <string>
#include <string_view>

#include "core/result.h"

namespace tallybox::platform {

// The code of the last failed system call on this thread.
unsigned long lastOsError();

// The system's text for `code`, without a trailing line break; "error N"
// when the system has none.
std::string osErrorText(unsigned long code);

// An error "<what>: <path>: <system text of code>".
core::Status osFailure(std::string_view what, std::string_view path, unsigned long code);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_OS_ERROR_H_
