#include "ofd/package.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zip.h>

#include "core/libzip_lock.h"

namespace tallybox::ofd {
namespace {

struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

}  // namespace

struct Package::Rep {
  std::string bytes;  // the archive; the zip source borrows it
  ZipPtr zip;
  PackageLimits limits;
  uint64_t inflated = 0;  // bytes handed out by read() so far
};

Package::Package(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
Package::~Package() = default;

core::Result<std::unique_ptr<Package>> Package::open(std::string_view bytes,
                                                     const PackageLimits& limits) {
  auto rep = std::make_unique<Rep>();
  rep->bytes.assign(bytes);
  rep->limits = limits;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(rep->bytes.data(), rep->bytes.size(), 0, &error);
  zip_t* z = nullptr;
  if (source != nullptr) {
    std::lock_guard<std::mutex> lock(core::libzipTimeMutex());
    z = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (z == nullptr) zip_source_free(source);
  }
  if (z == nullptr) {
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return core::Result<std::unique_ptr<Package>>::Error("not an OFD package: " + why);
  }
  zip_error_fini(&error);
  rep->zip.reset(z);
  const zip_int64_t entries = zip_get_num_entries(z, 0);
  if (entries < 0 || static_cast<uint64_t>(entries) > limits.maxEntries) {
    return core::Result<std::unique_ptr<Package>>::Error("too many parts in the package (" +
                                                         std::to_string(entries) + ")");
  }
  return std::make_unique<Package>(std::move(rep));
}

core::Result<std::string> Package::read(const std::string& path) {
  zip_t* z = rep_->zip.get();
  zip_int64_t idx = zip_name_locate(z, path.c_str(), ZIP_FL_ENC_GUESS);
  if (idx < 0) idx = zip_name_locate(z, path.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  if (idx < 0) return core::Result<std::string>::Error("missing part " + path);
  const auto fail = [&](const std::string& why) {
    return core::Result<std::string>::Error("cannot read part " + path + ": " + why);
  };
  const uint64_t partCap = rep_->limits.maxPartBytes;
  const uint64_t totalLeft = rep_->limits.maxTotalBytes - rep_->inflated;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, static_cast<zip_uint64_t>(idx), 0, &st) < 0) return fail(zip_strerror(z));
  // The stated size is checked first and the bytes as they inflate after:
  // a forged directory may state anything.
  const bool sized = (st.valid & ZIP_STAT_SIZE) != 0;
  if (sized && st.size > partCap)
    return core::Result<std::string>::Error("part too large: " + path);
  if (sized && st.size > totalLeft) {
    return core::Result<std::string>::Error("package too large when inflated");
  }
  ZipFilePtr f(zip_fopen_index(z, static_cast<zip_uint64_t>(idx), 0));
  if (!f) return fail(zip_strerror(z));
  std::string out;
  out.reserve(sized ? static_cast<size_t>(st.size) : 0);
  std::vector<char> buf(1 << 16);
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0) return fail(zip_file_strerror(f.get()));
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
    if (out.size() > partCap) return core::Result<std::string>::Error("part too large: " + path);
    if (out.size() > totalLeft) {
      return core::Result<std::string>::Error("package too large when inflated");
    }
  }
  rep_->inflated += out.size();
  return out;
}

core::Result<std::string> resolvePath(std::string_view from, std::string_view ref) {
  const auto bad = [&] {
    return core::Result<std::string>::Error("bad part reference " + std::string(ref));
  };
  std::string r(ref);
  for (char& c : r) c = c == '\\' ? '/' : c;
  // Trim the spaces some producers leave around element text.
  while (!r.empty() &&
         (r.back() == ' ' || r.back() == '\n' || r.back() == '\r' || r.back() == '\t'))
    r.pop_back();
  size_t start = r.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return bad();
  r.erase(0, start);
  std::vector<std::string> parts;
  if (r[0] != '/') {
    const size_t slash = from.rfind('/');
    if (slash != std::string_view::npos) r = std::string(from.substr(0, slash + 1)) + r;
  }
  size_t pos = 0;
  while (pos <= r.size()) {
    size_t next = r.find('/', pos);
    if (next == std::string::npos) next = r.size();
    const std::string piece = r.substr(pos, next - pos);
    pos = next + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (parts.empty()) return bad();
      parts.pop_back();
      continue;
    }
    parts.push_back(piece);
  }
  if (parts.empty()) return bad();
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

}  // namespace tallybox::ofd
