#include "invoice/archive.h"
#include "platform/file_ops.h"

namespace tallybox::invoice {

core::Status moveFile(const std::string& src, const std::string& dst) {
  if (platform::renameNoReplace(src, dst).ok()) return core::Status::OK();
  // The rename fails across volumes, or when a file already bears the name;
  // its own error is not reported: the copy fails with a clearer one when
  // the source cannot be read or the target exists.
  return platform::copyThenDelete(src, dst);
}

}  // namespace tallybox::invoice
