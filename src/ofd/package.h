// An OFD package: a zip archive held in memory whose parts are read by their
// path inside the package. Nothing from the package is ever written to disk,
// and its paths are only lookup keys.
//
// Not thread-safe; one owner at a time.
#ifndef TALLYBOX_OFD_PACKAGE_H_
#define TALLYBOX_OFD_PACKAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tallybox::ofd {

// Limits that keep a hostile package (a zip bomb, a forged directory) from
// exhausting memory. An invoice uses a few dozen parts and well under a
// megabyte; these leave room for many-page documents with images.
struct PackageLimits {
  uint64_t maxEntries = 4096;
  uint64_t maxPartBytes = uint64_t{8} << 20;    // one part, inflated
  uint64_t maxTotalBytes = uint64_t{32} << 20;  // all parts read, inflated
  // The text of all pages with their templates: a template is stored once
  // but shown on every page that names it, so a small package can ask for
  // far more text than it holds.
  uint64_t maxTextPieces = 250000;             // text codes placed on pages
  uint64_t maxTextBytes = uint64_t{16} << 20;  // their text, UTF-8
};

class Package {
 public:
  // Opens the archive in `bytes` (copied). Fails with "not an OFD package:
  // <zip library's reason>" or "too many parts in the package (<n>)".
  static core::Result<std::unique_ptr<Package>> open(std::string_view bytes,
                                                     const PackageLimits& limits = {});

  struct Rep;
  explicit Package(std::unique_ptr<Rep> rep);  // use open()
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The inflated content of the part at the normalised package path `path`
  // (see resolvePath), found exactly or else ignoring letter case. Fails
  // with "missing part <path>", "part too large: <path>", "package too large
  // when inflated" (the sum of all parts read so far passes the limit) or
  // "cannot read part <path>: <why>" for damaged data.
  core::Result<std::string> read(const std::string& path);

 private:
  std::unique_ptr<Rep> rep_;
};

// The package path named by `ref` inside the part at package path `from`: a
// reference starting with "/" counts from the package root, any other from
// the folder of `from`; "\" counts as "/", and "." and ".." are resolved.
// Fails with "bad part reference <ref>" when it is empty or climbs above
// the root.
core::Result<std::string> resolvePath(std::string_view from, std::string_view ref);

}  // namespace tallybox::ofd

#endif  // TALLYBOX_OFD_PACKAGE_H_
