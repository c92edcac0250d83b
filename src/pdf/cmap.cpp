#include "pdf/cmap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "pdf/cmap_ranges.h"
#include "pdf/glyph_list.h"

namespace tallybox::pdf {

namespace {

uint64_t charKey(uint32_t value, int bytes) { return (static_cast<uint64_t>(bytes) << 32) | value; }

constexpr uint32_t kNoBfChar = UINT32_MAX;

// Spreads keys that differ in their low bits (consecutive codes) across the
// table (Fibonacci hashing).
size_t bfSlot(uint64_t key, size_t mask) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

uint32_t bytesValue(std::string_view b) {
  uint32_t v = 0;
  for (unsigned char c : b) v = (v << 8) | c;
  return v;
}

// A mapping target is a character or a short ligature; longer ones are cut
// so that one hostile entry cannot turn each shown code into megabytes.
constexpr size_t kMaxTargetBytes = 512;

std::u16string bytesToUnits(std::string_view b) {
  b = b.substr(0, kMaxTargetBytes);
  std::u16string units;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    units.push_back(static_cast<char16_t>((static_cast<unsigned char>(b[i]) << 8) |
                                          static_cast<unsigned char>(b[i + 1])));
  }
  // An odd trailing byte is one unit of its own, as single-byte targets
  // (<41>) from careless producers mean that character.
  if (b.size() % 2 == 1) units.push_back(static_cast<unsigned char>(b.back()));
  return units;
}

bool isWhite(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void appendCodePoint(uint32_t cp, std::string* out) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  char b[4];
  size_t n;
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out->append(b, n);
}

std::string codePointToUTF8(uint32_t cp) {
  std::string out;
  appendCodePoint(cp, &out);
  return out;
}

std::string utf16ToUTF8(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    appendCodePoint(u, &out);
  }
  return out;
}

// Tokenizer and interpreter for CMap text. Only the operators that define
// mappings are acted on; everything else (dictionaries, procedures, strings)
// is skipped token by token, so no input can make it loop or recurse.
class CMapParser {
 public:
  explicit CMapParser(std::string_view text) : s_(text) {}

  CMap run() {
    Token t;
    while (true) {
      if (!pendingOperator_.empty()) {
        std::string op = std::move(pendingOperator_);
        pendingOperator_.clear();
        operatorToken(op);
        continue;
      }
      if (!next(t)) break;
      if (t.kind == Kind::kName) {
        lastName_ = t.text;
        if (t.text == "WMode") {
          Token v;
          if (next(v) && v.kind == Kind::kNumber) cmap_.wmode_ = v.number == 1 ? 1 : 0;
        }
      } else if (t.kind == Kind::kOperator) {
        operatorToken(t.text);
      }
    }
    cmap_.finish();
    return std::move(cmap_);
  }

 private:
  enum class Kind { kHex, kName, kNumber, kOpenArray, kCloseArray, kOperator, kOther };
  struct Token {
    Kind kind = Kind::kOther;
    std::string text;  // hex bytes decoded, a name, or an operator
    long long number = 0;
  };

  void operatorToken(const std::string& op) {
    if (op == "usecmap") {
      cmap_.useCMapName_ = lastName_;
    } else if (op == "begincodespacerange") {
      readCodespaces();
    } else if (op == "begincidrange") {
      readCidRanges(true);
    } else if (op == "begincidchar") {
      readCidRanges(false);
    } else if (op == "beginbfrange") {
      readBfRanges();
    } else if (op == "beginbfchar") {
      readBfChars();
    }
  }

  // Reads one token; false at the end of the text.
  bool next(Token& t) {
    skipWhiteAndComments();
    if (pos_ >= s_.size()) return false;
    t = Token();
    char c = s_[pos_];
    if (c == '<') {
      if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
        pos_ += 2;
        return true;
      }
      readHex(t);
    } else if (c == '>') {
      pos_ += (pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') ? 2 : 1;
    } else if (c == '(') {
      skipString();
    } else if (c == '[' || c == ']') {
      t.kind = c == '[' ? Kind::kOpenArray : Kind::kCloseArray;
      ++pos_;
    } else if (c == '{' || c == '}' || c == ')') {
      ++pos_;
    } else if (c == '/') {
      ++pos_;
      t.kind = Kind::kName;
      t.text = readRegular();
    } else {
      std::string word = readRegular();
      if (word.empty()) {
        ++pos_;  // a stray delimiter; step over it
      } else if (isNumber(word)) {
        t.kind = Kind::kNumber;
        t.number = parseNumber(word);
      } else {
        t.kind = Kind::kOperator;
        t.text = std::move(word);
      }
    }
    return true;
  }

  void skipWhiteAndComments() {
    while (pos_ < s_.size()) {
      if (isWhite(s_[pos_])) {
        ++pos_;
      } else if (s_[pos_] == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  void readHex(Token& t) {
    ++pos_;
    t.kind = Kind::kHex;
    int high = -1;
    while (pos_ < s_.size() && s_[pos_] != '>') {
      int d = hexDigit(s_[pos_++]);
      if (d < 0) continue;
      if (high < 0) {
        high = d;
      } else {
        t.text.push_back(static_cast<char>(high * 16 + d));
        high = -1;
      }
    }
    if (high >= 0) t.text.push_back(static_cast<char>(high * 16));
    if (pos_ < s_.size()) ++pos_;
  }

  void skipString() {
    int depth = 0;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return;
      }
    }
  }

  std::string readRegular() {
    size_t start = pos_;
    while (pos_ < s_.size() && !isWhite(s_[pos_]) && !isDelimiter(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  static bool isNumber(const std::string& w) {
    size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
    if (i == w.size()) return false;
    for (; i < w.size(); ++i) {
      if ((w[i] < '0' || w[i] > '9') && w[i] != '.') return false;
    }
    return true;
  }

  static long long parseNumber(const std::string& w) {
    long long v = 0;
    bool negative = w[0] == '-';
    for (char c : w) {
      if (c == '.') break;
      if (c < '0' || c > '9') continue;
      v = v * 10 + (c - '0');
      if (v > 0xFFFFFFFFLL) return -1;  // absurd: treated as invalid by callers
    }
    return negative ? -v : v;
  }

  // True when `t` ends a begin...end section. Any operator ends it, so a
  // missing end keyword cannot swallow the rest of the CMap; an operator
  // other than an end keyword is kept for the main loop to act on.
  bool endsSection(const Token& t) {
    if (t.kind != Kind::kOperator) return false;
    if (t.text.rfind("end", 0) != 0) pendingOperator_ = t.text;
    return true;
  }

  static bool validCode(const Token& t) {
    return t.kind == Kind::kHex && !t.text.empty() && t.text.size() <= 4;
  }

  void readCodespaces() {
    Token lo, hi;
    while (next(lo) && !endsSection(lo) && next(hi) && !endsSection(hi)) {
      if (validCode(lo) && validCode(hi) && lo.text.size() == hi.text.size()) {
        cmap_.addCodespace(bytesValue(lo.text), bytesValue(hi.text),
                           static_cast<int>(lo.text.size()));
      }
    }
  }

  void readCidRanges(bool ranges) {
    Token lo, hi, cid;
    while (next(lo) && !endsSection(lo)) {
      if (ranges) {
        if (!next(hi) || endsSection(hi)) return;
      } else {
        hi = lo;
      }
      if (!next(cid) || endsSection(cid)) return;
      if (validCode(lo) && validCode(hi) && lo.text.size() == hi.text.size() &&
          cid.kind == Kind::kNumber && cid.number >= 0) {
        cmap_.addCidRange(bytesValue(lo.text), bytesValue(hi.text),
                          static_cast<int>(lo.text.size()), static_cast<uint32_t>(cid.number));
      }
    }
  }

  void readBfChars() {
    Token src, dst;
    while (next(src) && !endsSection(src) && next(dst) && !endsSection(dst)) {
      if (!validCode(src)) continue;
      CharCode code{bytesValue(src.text), static_cast<int>(src.text.size())};
      if (dst.kind == Kind::kHex) {
        cmap_.addBfChar(code, utf16ToUTF8(bytesToUnits(dst.text)));
      } else if (dst.kind == Kind::kName) {
        std::string text = glyphNameToUnicode(dst.text);
        if (!text.empty()) cmap_.addBfChar(code, std::move(text));
      }
    }
  }

  void readBfRanges() {
    Token lo, hi, dst;
    while (next(lo) && !endsSection(lo)) {
      if (!next(hi) || endsSection(hi) || !next(dst) || endsSection(dst)) return;
      bool valid = validCode(lo) && validCode(hi) && lo.text.size() == hi.text.size() &&
                   bytesValue(lo.text) <= bytesValue(hi.text);
      uint32_t first = valid ? bytesValue(lo.text) : 0;
      uint32_t last = valid ? bytesValue(hi.text) : 0;
      int bytes = static_cast<int>(lo.text.size());
      if (dst.kind == Kind::kOpenArray) {
        readBfArray(valid, first, last, bytes);
      } else if (valid && dst.kind == Kind::kHex && !dst.text.empty()) {
        cmap_.addBfRange(first, last, bytes, bytesToUnits(dst.text));
      }
    }
  }

  // One array element per code from `first`; elements past `last` and
  // codes past the array's end stay unmapped.
  void readBfArray(bool valid, uint32_t first, uint32_t last, int bytes) {
    Token e;
    uint64_t code = first;
    while (next(e) && e.kind != Kind::kCloseArray && !endsSection(e)) {
      if (valid && code <= last && e.kind == Kind::kHex) {
        cmap_.addBfChar({static_cast<uint32_t>(code), bytes}, utf16ToUTF8(bytesToUnits(e.text)));
      }
      ++code;
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string lastName_;
  std::string pendingOperator_;
  CMap cmap_;
};

CMap CMap::parse(std::string_view text) { return CMapParser(text).run(); }

CMap CMap::withParent(std::shared_ptr<const CMap> parent) const {
  CMap copy = *this;
  if (parent) {
    copy.spaces_.insert(copy.spaces_.end(), parent->spaces_.begin(), parent->spaces_.end());
    if (copy.wmode_ == 0 && parent->wmode_ == 1 && spaces_.empty()) copy.wmode_ = 1;
  }
  copy.parent_ = std::move(parent);
  copy.identity_ = false;
  return copy;
}

void CMap::addCodespace(uint32_t lo, uint32_t hi, int bytes) {
  // Every code is matched against each range; real CMaps have a handful.
  constexpr size_t kMaxCodespaces = 256;
  if (bytes < 1 || bytes > 4 || spaces_.size() >= kMaxCodespaces) return;
  Codespace c{};
  c.bytes = bytes;
  for (int i = 0; i < bytes; ++i) {
    int shift = 8 * (bytes - 1 - i);
    c.lo[i] = static_cast<uint8_t>(lo >> shift);
    c.hi[i] = static_cast<uint8_t>(hi >> shift);
  }
  spaces_.push_back(c);
}

void CMap::addCidRange(uint32_t lo, uint32_t hi, int bytes, uint32_t cid) {
  if (bytes < 1 || bytes > 4 || lo > hi) return;
  cidRanges_.push_back({lo, hi, bytes, cid, lo});
}

void CMap::addBfChar(CharCode code, std::string_view utf8) {
  bfChars_.push_back({charKey(code.value, code.bytes), static_cast<uint32_t>(bfText_.size()),
                      static_cast<uint32_t>(utf8.size())});
  bfText_.append(utf8);
}

void CMap::addBfRange(uint32_t lo, uint32_t hi, int bytes, std::u16string start) {
  bfRanges_.push_back({lo, hi, bytes, static_cast<uint32_t>(bfStarts_.size()), lo});
  bfStarts_.push_back(std::move(start));
}

void CMap::finish() {
  // At most half full, so that probes stay short.
  size_t size = 1;
  while (size < bfChars_.size() * 2) size *= 2;
  bfTable_.assign(bfChars_.empty() ? 0 : size, kNoBfChar);
  const size_t mask = bfTable_.size() - 1;
  for (size_t i = 0; i < bfChars_.size(); ++i) {
    for (size_t slot = bfSlot(bfChars_[i].key, mask);; slot = (slot + 1) & mask) {
      uint32_t& entry = bfTable_[slot];
      if (entry == kNoBfChar || bfChars_[entry].key == bfChars_[i].key) {
        entry = static_cast<uint32_t>(i);  // a later definition replaces an earlier one
        break;
      }
    }
  }
  detail::makeDisjoint(cidRanges_);
  detail::makeDisjoint(bfRanges_);
  identity_ = spaces_.size() == 1 && spaces_[0].bytes == 2 && spaces_[0].lo[0] == 0 &&
              spaces_[0].lo[1] == 0 && spaces_[0].hi[0] == 0xFF && spaces_[0].hi[1] == 0xFF &&
              cidRanges_.size() == 1 && cidRanges_[0].bytes == 2 && cidRanges_[0].lo == 0 &&
              cidRanges_[0].hi == 0xFFFF && cidRanges_[0].value == 0 && cidRanges_[0].base == 0;
}

CharCode CMap::nextCode(std::string_view bytes, size_t pos) const {
  size_t left = bytes.size() - pos;
  uint32_t value = 0;
  for (int n = 1; n <= 4 && static_cast<size_t>(n) <= left; ++n) {
    auto byte = static_cast<uint8_t>(bytes[pos + n - 1]);
    value = (value << 8) | byte;
    for (const Codespace& c : spaces_) {
      if (c.bytes != n) continue;
      bool inside = true;
      for (int i = 0; i < n && inside; ++i) {
        auto b = static_cast<uint8_t>(bytes[pos + i]);
        inside = b >= c.lo[i] && b <= c.hi[i];
      }
      if (inside) return {value, n};
    }
  }
  // No range matched: take the shortest length whose first byte fits, else
  // the shortest length of all (1 with no ranges at all).
  auto lead = static_cast<uint8_t>(bytes[pos]);
  int best = 0;
  int shortest = 0;
  for (const Codespace& c : spaces_) {
    if (shortest == 0 || c.bytes < shortest) shortest = c.bytes;
    if (lead >= c.lo[0] && lead <= c.hi[0] && (best == 0 || c.bytes < best)) best = c.bytes;
  }
  int n = best ? best : (shortest ? shortest : 1);
  n = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), left));
  return {bytesValue(bytes.substr(pos, static_cast<size_t>(n))), n};
}

std::optional<uint32_t> CMap::cid(CharCode code) const {
  // The chain is at most as deep as the caller built it (bounded there).
  for (const CMap* m = this; m; m = m->parent_.get()) {
    if (const Range* r = detail::findDisjoint(m->cidRanges_, code.value, code.bytes)) {
      return r->value + (code.value - r->base);
    }
  }
  return std::nullopt;
}

void CMap::appendRangeUnicode(const Range& r, uint32_t value, std::string* out) const {
  const std::u16string& start = bfStarts_[r.value];
  uint32_t last = start.back() + (value - r.base);
  if (start.size() == 1 && last > 0xFFFF && last <= 0x10FFFF + 0xFFFF) {
    appendCodePoint(last, out);
    return;
  }
  std::u16string units = start;
  units.back() = static_cast<char16_t>(last & 0xFFFF);
  out->append(utf16ToUTF8(units));
}

bool CMap::appendOwnUnicode(CharCode code, std::string* out) const {
  if (!bfTable_.empty()) {
    const uint64_t key = charKey(code.value, code.bytes);
    const size_t mask = bfTable_.size() - 1;
    for (size_t slot = bfSlot(key, mask); bfTable_[slot] != kNoBfChar; slot = (slot + 1) & mask) {
      const BfChar& c = bfChars_[bfTable_[slot]];
      if (c.key == key) {
        out->append(bfText_, c.textBegin, c.textSize);
        return true;
      }
    }
  }
  if (const Range* r = detail::findDisjoint(bfRanges_, code.value, code.bytes)) {
    appendRangeUnicode(*r, code.value, out);
    return true;
  }
  return false;
}

bool CMap::appendUnicode(CharCode code, std::string* out) const {
  for (const CMap* m = this; m; m = m->parent_.get()) {
    if (m->appendOwnUnicode(code, out)) return true;
  }
  for (int bytes = 1; bytes <= 4; ++bytes) {
    if (bytes == code.bytes) continue;
    if (bytes < 4 && code.value >> (8 * bytes) != 0) continue;
    for (const CMap* m = this; m; m = m->parent_.get()) {
      if (m->appendOwnUnicode({code.value, bytes}, out)) return true;
    }
  }
  return false;
}

std::optional<std::string> CMap::unicode(CharCode code) const {
  std::string text;
  if (!appendUnicode(code, &text)) return std::nullopt;
  return text;
}

}  // namespace tallybox::pdf
