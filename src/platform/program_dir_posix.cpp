#include "platform/program_dir.h"

#include <unistd.h>

#include <string>

namespace tallybox::platform {

std::string programFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string systemOCRModelFolder() { return "/usr/share/tesseract-ocr/5/tessdata"; }

}  // namespace tallybox::platform
