#include "invoice/archive.h"
#include "platform/file_ops.h"

namespace tallybox::invoice {

core::Status moveFile(const std::string& src, const std::string& dst) {
  if (platform::renameNoReplace(src, dst).ok()) return core::Status::OK();
  // The rename fails across volumes, or when a file already bears the name;
  // its own error is not reported: the copy fails with a clearer one when
  // the source cannot be read or the target exists.
  return platform::copyThenDelete(src, dst).status;
}

ArchiveMove moveReadFile(const std::string& src, const std::string& dst,
                         const platform::FileIdentity& read) {
  using Outcome = ArchiveMove::Outcome;
  const auto changed = [&] {
    return ArchiveMove{Outcome::kChanged,
                       core::Status::Error("open source: " + src + ": changed since it was read")};
  };
  const core::Result<platform::FileIdentity> now = platform::fileIdentity(src);
  if (now.ok() && now.value() != read) return changed();
  if (platform::renameNoReplace(src, dst).ok()) {
    // Another file may have taken the name between the look above and the
    // rename; it goes back where it was, and this run is tried again.
    const core::Result<platform::FileIdentity> moved = platform::fileIdentity(dst);
    if (moved.ok() && moved.value() != read) {
      if (platform::renameNoReplace(dst, src).ok()) return changed();
    }
    return {Outcome::kMoved, {}};
  }
  // Across volumes, or a file already bears the name: the copy names the
  // reason when it fails.
  platform::CopyResult copied = platform::copyThenDelete(src, dst, &read);
  if (copied.sourceChanged) return {Outcome::kChanged, std::move(copied.status)};
  if (copied.sourceKept) return {Outcome::kSourceKept, std::move(copied.status)};
  if (!copied.status.ok()) return {Outcome::kFailed, std::move(copied.status)};
  return {Outcome::kMoved, {}};
}

}  // namespace tallybox::invoice
