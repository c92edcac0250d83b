#include "invoice/twins.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tallybox::invoice {
namespace {

// One record per archived number, and an archive holds many: the folder
// is shared with the other numbers filed there, the stem is kept without
// the "_<number>" its archive name ends with, and the formats are bits.
struct Archived {
  const std::string* folder = nullptr;  // an entry of archiveFolders()
  std::string stemHead;                 // the stem, less "_<number>" when numberTail
  bool numberTail = false;
  uint8_t formats = 0;  // formatBit of each format filed
};

// The formats filed beside each other: the three the archive holds, and
// one bit for any other extension (photos and scans: a JPEG and a PNG of
// one number are duplicates).
uint8_t formatBit(std::string_view extension) {
  if (extension == ".pdf") return 1;
  if (extension == ".ofd") return 2;
  if (extension == ".xml") return 4;
  return 8;
}

// Guarded by state.mu.
std::map<std::string, Archived>& archivedByNumber() {
  static std::map<std::string, Archived> m;
  return m;
}

// Every folder a record names, each once. Guarded by state.mu; grows only,
// like the records: a few per month and category.
const std::string* archiveFolder(const std::string& folder) {
  static std::set<std::string, std::less<>> folders;
  return &*folders.insert(folder).first;
}

bool endsWithNumber(std::string_view stem, std::string_view number) {
  return stem.size() > number.size() && stem.ends_with(number) &&
         stem[stem.size() - number.size() - 1] == '_';
}

std::string stemOf(const std::string& number, const Archived& a) {
  return a.numberTail ? a.stemHead + "_" + number : a.stemHead;
}

// stemOf(number, a) == stem, without building the stem: a rebuild asks
// this of every archived file.
bool hasStem(std::string_view number, const Archived& a, std::string_view stem) {
  if (!a.numberTail) return stem == a.stemHead;
  return stem.size() == a.stemHead.size() + 1 + number.size() && stem.starts_with(a.stemHead) &&
         endsWithNumber(stem, number);
}

}  // namespace

void noteArchivedLocked(const std::string& number, const TwinPlace& place,
                        std::string_view extension, bool replace) {
  // Requires: mu held.
  auto [it, inserted] = archivedByNumber().try_emplace(number);
  Archived& a = it->second;
  const bool moved = inserted || *a.folder != place.folder || !hasStem(number, a, place.stem);
  if (replace || moved) {
    a.folder = archiveFolder(place.folder);
    a.numberTail = endsWithNumber(place.stem, number);
    a.stemHead =
        a.numberTail ? place.stem.substr(0, place.stem.size() - number.size() - 1) : place.stem;
    a.formats = 0;
  }
  a.formats |= formatBit(extension);
}

std::optional<TwinPlace> claimTwinLocked(const std::string& number, std::string_view extension) {
  // Requires: mu held.
  const auto it = archivedByNumber().find(number);
  const uint8_t bit = formatBit(extension);
  if (it == archivedByNumber().end() || (it->second.formats & bit) != 0) return std::nullopt;
  it->second.formats |= bit;
  return TwinPlace{*it->second.folder, stemOf(number, it->second)};
}

void forgetArchivedLocked(const std::string& number) {
  // Requires: mu held.
  archivedByNumber().erase(number);
}

void unclaimTwinLocked(const std::string& number, std::string_view extension) {
  // Requires: mu held.
  const auto it = archivedByNumber().find(number);
  if (it != archivedByNumber().end()) it->second.formats &= ~formatBit(extension);
}

}  // namespace tallybox::invoice
