#include "invoice/twins.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tallybox::invoice {
namespace {

struct Archived {
  TwinPlace place;
  std::set<std::string, std::less<>> extensions;
};

// Guarded by state.mu.
std::map<std::string, Archived>& archivedByNumber() {
  static std::map<std::string, Archived> m;
  return m;
}

}  // namespace

void noteArchivedLocked(const std::string& number, const TwinPlace& place,
                        std::string_view extension, bool replace) {
  // Requires: mu held.
  auto [it, inserted] = archivedByNumber().try_emplace(number);
  const bool moved = it->second.place.folder != place.folder || it->second.place.stem != place.stem;
  if (inserted || replace || moved) {
    it->second.place = place;
    it->second.extensions.clear();
  }
  it->second.extensions.emplace(extension);
}

std::optional<TwinPlace> claimTwinLocked(const std::string& number, std::string_view extension) {
  // Requires: mu held.
  const auto it = archivedByNumber().find(number);
  if (it == archivedByNumber().end() || it->second.extensions.count(extension) != 0) {
    return std::nullopt;
  }
  it->second.extensions.emplace(extension);
  return it->second.place;
}

void forgetArchivedLocked(const std::string& number) {
  // Requires: mu held.
  archivedByNumber().erase(number);
}

void unclaimTwinLocked(const std::string& number, std::string_view extension) {
  // Requires: mu held.
  const auto it = archivedByNumber().find(number);
  if (it == archivedByNumber().end()) return;
  const auto ext = it->second.extensions.find(extension);
  if (ext != it->second.extensions.end()) it->second.extensions.erase(ext);
}

}  // namespace tallybox::invoice
