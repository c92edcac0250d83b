#include "core/default_folders.h"

#include <filesystem>
#include <initializer_list>

namespace tallybox::core {
namespace {

std::string joinClean(const std::string& home, std::initializer_list<const char*> parts) {
  std::filesystem::path p(home);
  for (const char* part : parts) p /= part;
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == std::filesystem::path::preferred_separator) out.pop_back();
  return out;
}

}  // namespace

std::string defaultWatchDir(const std::string& home) { return joinClean(home, {"Downloads"}); }

std::string defaultOutputDir(const std::string& home) {
  return joinClean(home, {"Documents", "Tallybox-Archive"});
}

}  // namespace tallybox::core
