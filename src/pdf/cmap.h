// CMaps: the code space ranges that split a shown string into character
// codes, and the maps from codes to CIDs (an encoding CMap) or to Unicode (a
// ToUnicode CMap). Parsed from CMap text, or built from a compiled-in table.
#ifndef TALLYBOX_PDF_CMAP_H_
#define TALLYBOX_PDF_CMAP_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallybox::pdf {

struct CharCode {
  uint32_t value = 0;
  int bytes = 1;  // 1 to 4
};

// An immutable CMap once built; safe to share between threads.
class CMap {
 public:
  // Parses CMap text (a ToUnicode stream or an embedded encoding CMap). Never
  // fails: malformed parts are skipped and what could be read is kept;
  // absurd ranges are kept as ranges, never expanded. The `usecmap` name, if
  // any, is left in useCMapName() for the caller to resolve.
  static CMap parse(std::string_view text);

  // Returns a copy of this CMap whose lookups fall back to `parent` (the
  // target of `usecmap`) and whose code space includes the parent's.
  CMap withParent(std::shared_ptr<const CMap> parent) const;

  // Reads the code that starts at `pos` (< bytes.size()) by the code space
  // ranges. A byte sequence no range matches takes the length of the
  // shortest range its first byte fits, so decoding always moves forward.
  CharCode nextCode(std::string_view bytes, size_t pos) const;

  bool hasCodespace() const { return !spaces_.empty(); }
  // True when every code is two bytes and its own CID, as in Identity-H
  // and Identity-V: nextCode and cid may then be skipped.
  bool isIdentity() const { return identity_; }
  int wmode() const { return wmode_; }
  const std::string& useCMapName() const { return useCMapName_; }

  // The CID of `code`, or nothing when no cidrange/cidchar maps it.
  std::optional<uint32_t> cid(CharCode code) const;

  // The UTF-8 text of `code` by bfchar/bfrange, or nothing. A code of
  // another length with the same value is accepted when no exact match
  // exists, since producers often write 2-byte entries for 1-byte codes.
  std::optional<std::string> unicode(CharCode code) const;

  // As unicode, appending the text to `*out`; false (and `*out` untouched)
  // when nothing maps the code. Costs no allocation beyond `*out`'s growth.
  bool appendUnicode(CharCode code, std::string* out) const;

  // Builders for compiled-in tables and tests. Code space ranges past the
  // 256th are dropped, since every code is matched against each of them.
  void addCodespace(uint32_t lo, uint32_t hi, int bytes);
  void addCidRange(uint32_t lo, uint32_t hi, int bytes, uint32_t cid);
  void setWMode(int wmode) { wmode_ = wmode; }
  // Sorts the ranges; call once after the last add.
  void finish();

 private:
  struct Codespace {
    uint8_t lo[4];
    uint8_t hi[4];
    int bytes;
  };
  struct Range {
    uint32_t lo, hi;
    int bytes;
    uint32_t value;  // CID of code `base`, or index into bfStarts_
    uint32_t base;   // first code of the range as defined (lo may move when split)
  };

  void addBfChar(CharCode code, std::string_view utf8);
  void addBfRange(uint32_t lo, uint32_t hi, int bytes, std::u16string start);
  bool appendOwnUnicode(CharCode code, std::string* out) const;
  void appendRangeUnicode(const Range& r, uint32_t value, std::string* out) const;

  friend class CMapParser;

  std::vector<Codespace> spaces_;
  std::vector<Range> cidRanges_;
  std::vector<Range> bfRanges_;
  std::vector<std::u16string> bfStarts_;
  // Single codes: their keys and texts as added (texts one after another in
  // bfText_), and from finish on an open-addressing table of indices into
  // them, a power of two long, the last definition of a code winning.
  // Real ToUnicode maps are mostly such codes, looked up once per glyph.
  struct BfChar {
    uint64_t key;
    uint32_t textBegin;
    uint32_t textSize;
  };
  std::vector<BfChar> bfChars_;
  std::string bfText_;
  std::vector<uint32_t> bfTable_;  // kNoBfChar where empty
  std::string useCMapName_;
  int wmode_ = 0;
  bool identity_ = false;  // set by finish
  std::shared_ptr<const CMap> parent_;
};

// UTF-16BE code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUTF8(std::u16string_view units);
// One code point to UTF-8; surrogates and values past U+10FFFF give U+FFFD.
std::string codePointToUTF8(uint32_t cp);
// As codePointToUTF8, appended to `*out`.
void appendCodePoint(uint32_t cp, std::string* out);

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_CMAP_H_
