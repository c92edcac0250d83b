#include "pdf/raw_object.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <utility>

#include <zlib.h>

#include "pdf/lexical.h"

namespace tallybox::pdf {

namespace {

constexpr int kMaxNesting = 32;

bool isSpace(char c) { return lexical::isSpace(static_cast<unsigned char>(c)); }

bool isDelimiter(char c) { return lexical::isDelimiter(static_cast<unsigned char>(c)); }

bool isRegular(char c) { return lexical::isRegular(static_cast<unsigned char>(c)); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A strict reader: any token it is not sure QPDF reads the same way, without
// a warning, makes the whole object fail.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool readObject(RawValue* out) {
    if (!readValue(out, 0)) return false;
    return word() == "endobj";
  }

  bool readStreamHead(RawValue* out, size_t* dataStart) {
    if (!readValue(out, 0) || out->kind != RawValue::Kind::kDict || word() != "stream") {
      return false;
    }
    // QPDF warns about any other end of line after the keyword.
    if (s_.compare(pos_, 1, "\n") == 0) {
      *dataStart = pos_ + 1;
    } else if (s_.compare(pos_, 2, "\r\n") == 0) {
      *dataStart = pos_ + 2;
    } else {
      return false;
    }
    return true;
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }

  // The regular characters from here, after white space.
  std::string_view word() {
    skipSpace();
    size_t start = pos_;
    while (pos_ < s_.size() && isRegular(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // A plain integer or real of a size QPDF reads without overflow.
  static bool number(std::string_view w, double* value, bool* integer) {
    size_t i = (!w.empty() && (w[0] == '-' || w[0] == '+')) ? 1 : 0;
    size_t digits = 0;
    size_t dots = 0;
    for (size_t j = i; j < w.size(); ++j) {
      if (w[j] >= '0' && w[j] <= '9') {
        ++digits;
      } else if (w[j] == '.') {
        ++dots;
      } else {
        return false;
      }
    }
    if (digits == 0 || dots > 1 || digits > 15 || (dots == 0 && digits > 9)) return false;
    *integer = dots == 0;
    if (*integer) {
      // At most nine digits: exact in a double, and the common case.
      long v = 0;
      for (size_t j = i; j < w.size(); ++j) v = v * 10 + (w[j] - '0');
      *value = static_cast<double>(w[0] == '-' ? -v : v);
      return true;
    }
    std::string_view body = w.substr(w[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), *value);
    return ec == std::errc() && end == body.data() + body.size();
  }

  bool readName(RawValue* out) {
    ++pos_;  // "/"
    size_t start = pos_;
    while (pos_ < s_.size() && isRegular(s_[pos_])) {
      char c = s_[pos_++];
      if (c == '#' || static_cast<unsigned char>(c) < 0x21 ||
          static_cast<unsigned char>(c) > 0x7E) {
        return false;
      }
    }
    if (pos_ == start) return false;
    out->kind = RawValue::Kind::kName;
    out->text.assign(s_.substr(start, pos_ - start));
    return true;
  }

  bool readLiteral(RawValue* out) {
    ++pos_;  // "("
    size_t start = pos_;
    int nesting = 1;
    for (; pos_ < s_.size(); ++pos_) {
      char c = s_[pos_];
      if (c == '\\' || c == '\r') return false;
      if (c == '(') ++nesting;
      if (c == ')' && --nesting == 0) {
        out->kind = RawValue::Kind::kString;
        out->text.assign(s_.substr(start, pos_ - start));
        ++pos_;
        return true;
      }
    }
    return false;
  }

  bool readHex(RawValue* out) {
    ++pos_;  // "<"
    out->kind = RawValue::Kind::kString;
    int high = -1;
    for (; pos_ < s_.size(); ++pos_) {
      char c = s_[pos_];
      if (c == '>') {
        ++pos_;
        return high < 0;
      }
      if (isSpace(c)) continue;
      int v = hexValue(c);
      if (v < 0) return false;
      if (high < 0) {
        high = v;
      } else {
        out->text.push_back(static_cast<char>(high * 16 + v));
        high = -1;
      }
    }
    return false;
  }

  // Items up to `close` (']' or '>>'); a dictionary's keys must be names,
  // each once.
  bool readItems(RawValue* out, bool dict, int depth) {
    for (;;) {
      skipSpace();
      if (pos_ >= s_.size()) return false;
      if (!dict && s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      if (dict && s_.compare(pos_, 2, ">>") == 0) {
        pos_ += 2;
        return (out->items.size() % 2) == 0;
      }
      RawValue item;
      if (!readValue(&item, depth + 1)) return false;
      if (dict && out->items.size() % 2 == 0) {
        if (item.kind != RawValue::Kind::kName || out->find(item.text) != nullptr) return false;
      }
      out->items.push_back(std::move(item));
    }
  }

  bool readValue(RawValue* out, int depth) {
    if (depth > kMaxNesting) return false;
    skipSpace();
    if (pos_ >= s_.size()) return false;
    char c = s_[pos_];
    if (c == '/') return readName(out);
    if (c == '(') return readLiteral(out);
    if (c == '[') {
      ++pos_;
      out->kind = RawValue::Kind::kArray;
      return readItems(out, false, depth);
    }
    if (c == '<') {
      if (s_.compare(pos_, 2, "<<") != 0) return readHex(out);
      pos_ += 2;
      out->kind = RawValue::Kind::kDict;
      return readItems(out, true, depth);
    }
    if (isDelimiter(c)) return false;
    std::string_view w = word();
    if (w == "true" || w == "false") {
      out->kind = RawValue::Kind::kBool;
      out->number = w == "true" ? 1 : 0;
      return true;
    }
    if (w == "null") {
      out->kind = RawValue::Kind::kNull;
      return true;
    }
    bool integer = false;
    if (!number(w, &out->number, &integer)) return false;
    out->kind = RawValue::Kind::kNumber;
    out->integer = integer;
    if (!integer) out->text.assign(w);
    // "N G R" is a reference; anything else after an integer is read anew.
    size_t after = pos_;
    if (integer && out->number > 0 && w[0] != '+' && w[0] != '-') {
      std::string_view gen = word();
      double g = 0;
      bool genInteger = false;
      if (number(gen, &g, &genInteger) && genInteger && g >= 0 && gen[0] != '+' && gen[0] != '-' &&
          word() == "R") {
        out->kind = RawValue::Kind::kRef;
        out->ref = QPDFObjGen(static_cast<int>(out->number), static_cast<int>(g));
        return true;
      }
    }
    pos_ = after;
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

const RawValue* RawValue::find(std::string_view key) const {
  if (kind != Kind::kDict) return nullptr;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].text == key) return &items[i + 1];
  }
  return nullptr;
}

std::optional<RawValue> parseRawObjectBody(std::string_view text) {
  RawValue v;
  Reader reader(text);
  if (!reader.readObject(&v)) return std::nullopt;
  return v;
}

std::optional<RawValue> parseRawStreamHead(std::string_view text, size_t* dataStart) {
  RawValue v;
  Reader reader(text);
  if (!reader.readStreamHead(&v, dataStart)) return std::nullopt;
  return v;
}

namespace {

// True when a stream with dictionary `dict` is decoded by FlateDecode alone
// (`*flate`) or not at all, and nothing else changes how QPDF decodes it.
bool plainFilters(const RawValue& dict, bool* flate) {
  for (const char* key : {"DecodeParms", "F", "FFilter", "FDecodeParms"}) {
    if (dict.find(key) != nullptr) return false;
  }
  const RawValue* filter = dict.find("Filter");
  if (filter != nullptr && filter->kind == RawValue::Kind::kArray && filter->items.size() == 1) {
    filter = &filter->items[0];
  }
  *flate = filter != nullptr;
  return filter == nullptr ||
         (filter->kind == RawValue::Kind::kName && filter->text == "FlateDecode");
}

// Inflates zlib data whole: true only when the data ends exactly where its
// zlib stream ends, its checksum holds and it inflates to at most `limit`
// bytes. QPDF runs the same zlib, so what this accepts it decodes alike.
bool inflateAll(std::string_view in, size_t limit, std::string* out) {
  if (in.size() > UINT_MAX) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  // One byte past the limit tells a stream that exceeds it.
  const size_t ceiling = limit < SIZE_MAX ? limit + 1 : limit;
  out->resize(std::min(ceiling, std::max<size_t>(in.size() * 8, 4096)));
  size_t produced = 0;
  int ret = Z_OK;
  for (;;) {
    if (produced == out->size()) {
      if (out->size() >= ceiling) break;
      out->resize(std::min(ceiling, out->size() * 2));
    }
    size_t room = std::min<size_t>(out->size() - produced, UINT_MAX);
    z.next_out = reinterpret_cast<Bytef*>(out->data() + produced);
    z.avail_out = static_cast<uInt>(room);
    ret = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (ret != Z_OK) break;
  }
  const bool whole = ret == Z_STREAM_END && z.avail_in == 0 && produced <= limit;
  inflateEnd(&z);
  if (!whole) return false;
  out->resize(produced);
  return true;
}

}  // namespace

bool RawObjects::load() {
  if (!loaded_) {
    loaded_ = true;
    try {
      usable_ = !bytes_.empty() && !qpdf_->isEncrypted();
      if (usable_) {
        for (const auto& [id, entry] : qpdf_->getXRefTable()) {
          if (entry.getType() == 1 && entry.getOffset() >= 0) {
            offsets_.emplace(id, static_cast<size_t>(entry.getOffset()));
          }
        }
      }
    } catch (...) {
      usable_ = false;  // QPDF reads the objects itself then
    }
  }
  return usable_;
}

std::optional<std::string_view> RawObjects::body(QPDFObjGen og) {
  if (!load()) return std::nullopt;
  auto it = offsets_.find(og);
  if (it == offsets_.end() || it->second >= bytes_.size()) return std::nullopt;
  // The object header: "N G obj", exactly as the table names it.
  std::string_view rest = bytes_.substr(it->second);
  std::string header = std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj";
  if (rest.substr(0, header.size()) != header || rest.size() == header.size() ||
      !isSpace(rest[header.size()])) {
    return std::nullopt;
  }
  return rest.substr(header.size());
}

std::optional<RawValue> RawObjects::dictionary(QPDFObjGen og) {
  std::optional<std::string_view> text = body(og);
  if (!text) return std::nullopt;
  std::optional<RawValue> v = parseRawObjectBody(*text);
  if (!v || v->kind != RawValue::Kind::kDict) return std::nullopt;
  return v;
}

bool RawObjects::streamData(QPDFObjGen og, size_t limit, std::string* out) {
  std::optional<std::string_view> text = body(og);
  if (!text) return false;
  size_t dataStart = 0;
  std::optional<RawValue> dict = parseRawStreamHead(*text, &dataStart);
  bool flate = false;
  if (!dict || !plainFilters(*dict, &flate)) return false;
  // The length: a direct integer, or an integer object read the same way.
  const RawValue* length = dict->find("Length");
  std::optional<RawValue> indirect;
  if (length != nullptr && length->kind == RawValue::Kind::kRef) {
    std::optional<std::string_view> lengthText = body(length->ref);
    if (lengthText) indirect = parseRawObjectBody(*lengthText);
    length = indirect ? &*indirect : nullptr;
  }
  if (length == nullptr || length->kind != RawValue::Kind::kNumber || !length->integer ||
      length->number < 0 || length->number > static_cast<double>(text->size() - dataStart)) {
    return false;
  }
  const auto size = static_cast<size_t>(length->number);
  std::string_view data = text->substr(dataStart, size);
  // The data must end where "endstream" follows; else QPDF looks for the
  // real end itself.
  std::string_view after = text->substr(dataStart + size);
  size_t i = 0;
  while (i < after.size() && isSpace(after[i])) ++i;
  after.remove_prefix(i);
  constexpr std::string_view kEnd = "endstream";
  if (after.substr(0, kEnd.size()) != kEnd ||
      (after.size() > kEnd.size() && isRegular(after[kEnd.size()]))) {
    return false;
  }
  if (!flate) {
    if (data.size() > limit) return false;
    out->assign(data);
    return true;
  }
  return inflateAll(data, limit, out);
}

}  // namespace tallybox::pdf
