// A zip archive held in memory: the parts of a workbook. Entries that are not
// replaced keep their stored (compressed) bytes when the archive is written
// again, so a workbook's untouched parts come back byte for byte.
//
// Not thread-safe; one owner at a time.
#ifndef TALLYBOX_XLSX_ZIP_PACKAGE_H_
#define TALLYBOX_XLSX_ZIP_PACKAGE_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tallybox::xlsx {

class ZipPackage {
 public:
  // Opens the archive held in `bytes` (copied). Fails with the zip
  // library's reason, e.g. "Not a zip archive".
  static core::Result<std::unique_ptr<ZipPackage>> fromBytes(std::string_view bytes);

  // A new archive holding `parts` (name, content) in the given order.
  static core::Result<std::unique_ptr<ZipPackage>> fromParts(
      const std::vector<std::pair<std::string, std::string>>& parts);

  struct Rep;
  // Use the factories; `rep` is built by them.
  explicit ZipPackage(std::unique_ptr<Rep> rep);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // The archive's name for the part `name`: the exact name, else one that
  // differs only in letter case (part names are case-insensitive). Empty when
  // there is none.
  std::string findPart(const std::string& name) const;

  // The uncompressed content of the part `name` (looked up as findPart does).
  // Fails with "missing part <name>", or "cannot read part <name>: <why>"
  // for damaged data or a part larger than 512 MiB.
  core::Result<std::string> read(const std::string& name) const;

  // Replaces the content of the existing part `name` (or adds it) when the
  // archive is next written. Fails only for a name the archive refuses.
  core::Status replace(const std::string& name, std::string content);

  // Writes the archive with the pending replacements applied and returns its
  // bytes; the package then holds those bytes, with nothing pending. When
  // the zip library fails to write, the package is left as it was,
  // replacements still pending; when the written bytes can't be taken up
  // again (out of memory) every later call fails.
  core::Result<std::string> write();

 private:
  std::unique_ptr<Rep> rep_;
};

}  // namespace tallybox::xlsx

#endif  // TALLYBOX_XLSX_ZIP_PACKAGE_H_
