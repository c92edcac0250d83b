// Windows speaks UTF-16 at every system call, the program UTF-8 everywhere
// else: these are the one crossing between the two. Windows only.
#ifndef TALLYBOX_PLATFORM_WIDE_TEXT_H_
#define TALLYBOX_PLATFORM_WIDE_TEXT_H_

#ifdef _WIN32
#include <string>
#include <string_view>

namespace tallybox::platform {

// UTF-8 to UTF-16; a byte that is not valid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// The UTF-16 form of the path `utf8` for the ...W file functions: "/"
// becomes "\", and a path too long for the classic limit (MAX_PATH) is
// made absolute and given the "\\?\" form ("\\?\UNC\" for a share), which
// Windows takes up to 32767 units long. Cleaned paths only: that form
// resolves no "." or "..".
std::wstring widePath(std::string_view utf8);

}  // namespace tallybox::platform

#endif  // _WIN32
#endif  // TALLYBOX_PLATFORM_WIDE_TEXT_H_
