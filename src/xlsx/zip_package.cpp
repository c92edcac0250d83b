#include "xlsx/zip_package.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zip.h>

#include "core/libzip_lock.h"

namespace tallybox::xlsx {

namespace {

// Far beyond any ledger; keeps a forged size field from exhausting memory.
constexpr uint64_t kMaxPartSize = uint64_t{512} << 20;

// libzip deflates at level 9 unless told otherwise, which took two thirds
// of an append to a 10,000-row ledger; at level 1 the repetitive sheet XML
// comes out a sixth larger for a fraction of the time.
constexpr uint32_t kDeflateLevel = 1;

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

class ZipError {
 public:
  ZipError() { zip_error_init(&error_); }
  ~ZipError() { zip_error_fini(&error_); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  zip_error_t* get() { return &error_; }
  std::string text() { return zip_error_strerror(&error_); }

 private:
  zip_error_t error_;
};

}  // namespace

struct ZipPackage::Rep {
  // Our own reference to the source, so its new content can be read back
  // after zip_close has written it.
  SourcePtr source;
  ZipPtr zip;
  // Contents of replaced parts, read by the zip library only when it writes.
  std::deque<std::string> pending;

  core::Status open(std::string_view data) {
    zip.reset();
    source.reset();
    pending.clear();
    // The buffer source owns a malloc'ed copy: when it writes an archive
    // that only grew, libzip shares the old bytes with the new buffer and
    // later frees them itself, whoever allocated them.
    std::unique_ptr<void, decltype(&std::free)> copy(nullptr, &std::free);
    if (!data.empty()) {
      copy.reset(std::malloc(data.size()));
      if (!copy) return core::Status::Error("out of memory");
      std::memcpy(copy.get(), data.data(), data.size());
    }
    ZipError error;
    zip_source_t* s = zip_source_buffer_create(copy.get(), data.size(), 1, error.get());
    if (s == nullptr) return core::Status::Error(error.text());
    copy.release();  // the source frees it
    source.reset(s);
    zip_source_keep(s);
    zip_t* z = zip_open_from_source(s, ZIP_CHECKCONS, error.get());
    if (z == nullptr) {
      zip_source_free(s);  // the reference zip_open_from_source did not take
      return core::Status::Error(error.text());
    }
    zip.reset(z);
    return core::Status::OK();
  }

  core::Result<std::string> readSource() {
    zip_source_t* s = source.get();
    if (zip_source_is_deleted(s)) return std::string();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(s, &st) < 0 || zip_source_open(s) < 0) {
      return core::Result<std::string>::Error(zip_error_strerror(zip_source_error(s)));
    }
    std::string out(static_cast<size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(s, out.data(), st.size);
    zip_source_close(s);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
      return core::Result<std::string>::Error("short read of the written archive");
    }
    return out;
  }
};

namespace {

// libzip converts entry times with mktime() when it reads a directory and
// with localtime() when it writes one; in glibc both rewrite the shared
// time-zone state (old TZ text freed and copied again) on every call, so
// two packages opened or written at once on different threads race there.
// The lock is shared with the OFD reader (core/libzip_lock.h).
std::mutex& timeConversionMutex() { return core::libzipTimeMutex(); }

}  // namespace

ZipPackage::ZipPackage(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
ZipPackage::~ZipPackage() = default;

core::Result<std::unique_ptr<ZipPackage>> ZipPackage::fromBytes(std::string_view bytes) {
  auto rep = std::make_unique<Rep>();
  std::unique_lock<std::mutex> lock(timeConversionMutex());
  core::Status st = rep->open(bytes);
  lock.unlock();
  if (!st.ok()) return st;
  return std::make_unique<ZipPackage>(std::move(rep));
}

core::Result<std::unique_ptr<ZipPackage>> ZipPackage::fromParts(
    const std::vector<std::pair<std::string, std::string>>& parts) {
  auto made = fromBytes(std::string_view());
  if (!made.ok()) return made.status();
  std::unique_ptr<ZipPackage> package = std::move(made).value();
  for (const auto& [name, content] : parts) {
    core::Status st = package->replace(name, content);
    if (!st.ok()) return st;
  }
  core::Result<std::string> written = package->write();
  if (!written.ok()) return written.status();
  return package;
}

std::string ZipPackage::findPart(const std::string& name) const {
  if (!rep_->zip) return std::string();
  zip_int64_t idx = zip_name_locate(rep_->zip.get(), name.c_str(), 0);
  if (idx < 0) idx = zip_name_locate(rep_->zip.get(), name.c_str(), ZIP_FL_NOCASE);
  if (idx < 0) return std::string();
  const char* found = zip_get_name(rep_->zip.get(), static_cast<zip_uint64_t>(idx), 0);
  return found == nullptr ? std::string() : std::string(found);
}

core::Result<std::string> ZipPackage::read(const std::string& name) const {
  const std::string found = findPart(name);
  if (found.empty()) return core::Result<std::string>::Error("missing part " + name);
  zip_t* z = rep_->zip.get();
  const auto fail = [&](const std::string& why) {
    return core::Result<std::string>::Error("cannot read part " + name + ": " + why);
  };
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(z, found.c_str(), 0, &st) < 0) return fail(zip_strerror(z));
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > kMaxPartSize) return fail("part too large");
  zip_file_t* f = zip_fopen(z, found.c_str(), 0);
  if (f == nullptr) return fail(zip_strerror(z));
  std::string out;
  out.reserve(static_cast<size_t>((st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0));
  char buf[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      const std::string why = zip_file_strerror(f);
      zip_fclose(f);
      return fail(why);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > kMaxPartSize) {
      zip_fclose(f);
      return fail("part too large");
    }
  }
  zip_fclose(f);
  return out;
}

core::Status ZipPackage::replace(const std::string& name, std::string content) {
  zip_t* z = rep_->zip.get();
  if (z == nullptr) return core::Status::Error("archive is closed");
  rep_->pending.push_back(std::move(content));
  const std::string& data = rep_->pending.back();
  const std::string existing = findPart(name);
  // Replacing in place would keep the entry's compression method, and
  // libzip then drops the level asked for and deflates at level 9, three
  // times slower; a new entry of the same name takes the level.
  if (!existing.empty()) {
    const zip_int64_t old = zip_name_locate(z, existing.c_str(), 0);
    if (old < 0 || zip_delete(z, static_cast<zip_uint64_t>(old)) < 0) {
      return core::Status::Error(zip_strerror(z));
    }
  }
  zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
  if (s == nullptr) return core::Status::Error(zip_strerror(z));
  const zip_int64_t idx =
      zip_file_add(z, (existing.empty() ? name : existing).c_str(), s, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(s);
    return core::Status::Error(zip_strerror(z));
  }
  zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, kDeflateLevel);
  return core::Status::OK();
}

core::Result<std::string> ZipPackage::write() {
  zip_t* z = rep_->zip.get();
  if (z == nullptr) return core::Result<std::string>::Error("archive is closed");
  std::lock_guard<std::mutex> lock(timeConversionMutex());
  if (zip_close(z) < 0) return core::Result<std::string>::Error(zip_strerror(z));
  rep_->zip.release();  // zip_close freed it
  core::Result<std::string> out = rep_->readSource();
  if (!out.ok()) {
    rep_->source.reset();
    return out;
  }
  core::Status st = rep_->open(out.value());
  if (!st.ok()) return st;
  return out;
}

}  // namespace tallybox::xlsx
