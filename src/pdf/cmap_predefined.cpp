#include "pdf/cmap_predefined.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace tallybox::pdf {

namespace {

const detail::PredefinedCMapTable* findTable(std::string_view name) {
  const auto* begin = detail::kPredefinedCMaps;
  const auto* end = begin + detail::kPredefinedCMapCount;
  const auto* it = std::lower_bound(begin, end, name, [](const auto& t, std::string_view n) {
    return std::string_view(t.name) < n;
  });
  return it != end && it->name == name ? it : nullptr;
}

std::shared_ptr<const CMap> buildIdentity(int wmode) {
  CMap m;
  m.addCodespace(0, 0xFFFF, 2);
  m.addCidRange(0, 0xFFFF, 2, 0);
  m.setWMode(wmode);
  m.finish();
  return std::make_shared<const CMap>(std::move(m));
}

std::shared_ptr<const CMap> buildFromTable(const detail::PredefinedCMapTable& t) {
  CMap m;
  for (size_t i = 0; i < t.spaceCount; ++i) {
    m.addCodespace(t.spaces[i].lo, t.spaces[i].hi, t.spaces[i].bytes);
  }
  for (size_t i = 0; i < t.rangeCount; ++i) {
    const auto& r = t.ranges[i];
    m.addCidRange(r.lo, r.hi, r.bytes, r.cid);
  }
  m.setWMode(t.wmode);
  m.finish();
  return std::make_shared<const CMap>(std::move(m));
}

std::mutex& cacheMutex() {
  static std::mutex mu;
  return mu;
}

// Requires: cacheMutex() held. `depth` bounds the usecmap chain, which the
// compiled-in tables keep to one step.
std::shared_ptr<const CMap> predefinedLocked(std::string_view name, int depth) {
  static std::map<std::string, std::shared_ptr<const CMap>, std::less<>> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::shared_ptr<const CMap> built;
  if (name == "Identity-H" || name == "Identity-V") {
    built = buildIdentity(name == "Identity-V" ? 1 : 0);
  } else if (const auto* table = findTable(name)) {
    built = buildFromTable(*table);
    if (table->useCMap && depth < 4) {
      if (auto parent = predefinedLocked(table->useCMap, depth + 1)) {
        built = std::make_shared<const CMap>(built->withParent(parent));
      }
    }
  } else {
    return nullptr;
  }
  cache.emplace(std::string(name), built);
  return built;
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::shared_ptr<const CMap> predefinedCMap(std::string_view name) {
  std::lock_guard<std::mutex> lock(cacheMutex());
  return predefinedLocked(name, 0);
}

UnicodeForm unicodeCMapForm(std::string_view name) {
  if (name.substr(0, 3) != "Uni") return UnicodeForm::kNone;
  for (std::string_view wmode : {"-H", "-V"}) {
    if (endsWith(name, std::string("-UCS2") + std::string(wmode))) return UnicodeForm::kUCS2;
    if (endsWith(name, std::string("-UTF16") + std::string(wmode))) return UnicodeForm::kUTF16;
    if (endsWith(name, std::string("-UTF8") + std::string(wmode))) return UnicodeForm::kUTF8;
    if (endsWith(name, std::string("-UTF32") + std::string(wmode))) return UnicodeForm::kUTF32;
  }
  return UnicodeForm::kNone;
}

bool isGB1CMapName(std::string_view name) { return findTable(name) != nullptr; }

std::optional<uint32_t> adobeGB1ToUnicode(uint32_t cid) {
  const auto* begin = detail::kAdobeGB1Unicode;
  const auto* end = begin + detail::kAdobeGB1UnicodeCount;
  const auto* it = std::upper_bound(begin, end, cid,
                                    [](uint32_t c, const auto& run) { return c < run.firstCid; });
  if (it == begin) return std::nullopt;
  --it;
  if (cid > it->lastCid) return std::nullopt;
  return it->firstCodePoint + (cid - it->firstCid);
}

}  // namespace tallybox::pdf
