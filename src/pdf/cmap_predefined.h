// Predefined CMaps by name (Identity-H/V and the Adobe-GB1 set compiled in
// from poppler-data) and the Adobe-GB1 CID-to-Unicode map.
#ifndef TALLYBOX_PDF_CMAP_PREDEFINED_H_
#define TALLYBOX_PDF_CMAP_PREDEFINED_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "pdf/cmap.h"

namespace tallybox::pdf {

// Returns the predefined CMap `name` with its `usecmap` chain resolved, or
// nullptr for a name not compiled in. Built once per name and then shared;
// safe from any thread (takes an internal mutex on the first use of a name).
std::shared_ptr<const CMap> predefinedCMap(std::string_view name);

// How the codes of a predefined Unicode CMap (UniGB-UCS2-H, UniGB-UTF16-V,
// UniJIS-UTF8-H...) are Unicode text themselves; kNone for other CMaps.
enum class UnicodeForm { kNone, kUCS2, kUTF16, kUTF8, kUTF32 };
UnicodeForm unicodeCMapForm(std::string_view name);
// True for the Adobe-GB1 CMaps compiled in (their CIDs are Adobe-GB1 CIDs).
bool isGB1CMapName(std::string_view name);

// The Unicode code point of Adobe-GB1 CID `cid`, or nothing. Pure.
std::optional<uint32_t> adobeGB1ToUnicode(uint32_t cid);

namespace detail {
struct PredefinedCodespace {
  uint32_t lo, hi;
  int bytes;
};
struct PredefinedCidRange {
  uint32_t lo, hi, cid;
  int bytes;
};
struct PredefinedCMapTable {
  const char* name;
  const char* useCMap;  // nullptr when none
  int wmode;
  const PredefinedCodespace* spaces;
  size_t spaceCount;
  const PredefinedCidRange* ranges;
  size_t rangeCount;
};
struct GB1UnicodeRun {
  uint32_t firstCid, lastCid, firstCodePoint;
};
extern const PredefinedCMapTable kPredefinedCMaps[];
extern const size_t kPredefinedCMapCount;
extern const GB1UnicodeRun kAdobeGB1Unicode[];
extern const size_t kAdobeGB1UnicodeCount;
}  // namespace detail

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_CMAP_PREDEFINED_H_
