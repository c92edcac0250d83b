// Replacing a file's content so that a crash or power loss at any moment
// leaves either the old content or the new, never a mix: the bytes go to a
// new file in the same folder, are flushed to the disk, and the new file is
// renamed over the old one.
#ifndef TALLYBOX_PLATFORM_REPLACE_FILE_H_
#define TALLYBOX_PLATFORM_REPLACE_FILE_H_

#include <string>
#include <string_view>

#include "core/result.h"

namespace tallybox::platform {

// Makes `bytes` the content of the file at `path` (UTF-8), creating it or
// replacing it whole. An existing file's permission bits are kept. Blocks
// for the disk flush. Fails with "<step>: <file>: <system error>" and then
// leaves `path` as it was and no temporary file behind.
core::Status replaceFileDurably(const std::string& path, std::string_view bytes);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_REPLACE_FILE_H_
