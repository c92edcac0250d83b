#include "pack/pack_mark.h"

#include <cstddef>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "platform/open_file.h"

namespace tallybox::pack {
namespace {

// Smaller files are read whole: QPDF parses memory far faster than a file
// it seeks in for nearly every token. Larger ones (a pack of a busy month)
// are read where QPDF needs them.
constexpr size_t kInMemoryBytes = size_t{8} << 20;
constexpr size_t kHeaderWindow = 1024;

bool markedInfo(QPDF& qpdf) {
  QPDFObjectHandle info = qpdf.getTrailer().getKey("/Info");
  return info.isDictionary() && info.hasKey(std::string(kPackMarkKey));
}

bool isPackFileOrThrow(const std::string& path) {
  std::string bytes;
  std::string error;
  QPDF qpdf;
  qpdf.setSuppressWarnings(true);
  if (platform::readWholeFile(path, kInMemoryBytes, &bytes, &error)) {
    if (bytes.substr(0, kHeaderWindow).find("%PDF-") == std::string::npos) return false;
    // A pack keeps its information dictionary out of object streams, so the
    // key stands in its bytes: nearly every file is told apart without
    // parsing it, which costs a run a third of the text extraction.
    if (bytes.find(kPackMarkKey) == std::string::npos) return false;
    qpdf.processMemoryFile(path.c_str(), bytes.data(), bytes.size());
    return markedInfo(qpdf);
  }
  if (!error.empty()) return false;
  platform::FilePtr file = platform::openForReading(path, &error);
  if (!file) return false;
  qpdf.processFile(path.c_str(), file.release(), true);
  return markedInfo(qpdf);
}

}  // namespace

bool isPackFile(const std::string& path) {
  try {
    return isPackFileOrThrow(path);
  } catch (...) {
    // Damaged, locked by a password, out of memory: no pack of ours.
    return false;
  }
}

}  // namespace tallybox::pack
