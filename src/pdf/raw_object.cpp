#include "pdf/raw_object.h"

#include <charconv>
#include <cstdint>
#include <utility>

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

std::optional<RawValue> RawObjects::dictionary(QPDFObjGen og) {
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
  if (!usable_) return std::nullopt;
  auto it = offsets_.find(og);
  if (it == offsets_.end() || it->second >= bytes_.size()) return std::nullopt;
  // The object header: "N G obj", exactly as the table names it.
  std::string_view rest = bytes_.substr(it->second);
  std::string header = std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj";
  if (rest.substr(0, header.size()) != header || rest.size() == header.size() ||
      !isSpace(rest[header.size()])) {
    return std::nullopt;
  }
  std::optional<RawValue> v = parseRawObjectBody(rest.substr(header.size()));
  if (!v || v->kind != RawValue::Kind::kDict) return std::nullopt;
  return v;
}

}  // namespace tallybox::pdf
