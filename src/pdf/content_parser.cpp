#include "pdf/content_parser.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "pdf/lexical.h"

namespace tallybox::pdf {

namespace {

using lexical::isDelimiter;
using lexical::isRegular;
using lexical::isSpace;

// The value of each hex digit, -1 for other bytes.
constexpr auto kHexValue = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                  : int8_t{-1};
  }
  return t;
}();

int hexValue(unsigned char c) { return kHexValue[c]; }

// Lenient number reading: an optional sign, digits, one decimal point. What
// follows a valid prefix ("1.2.3", "4-5") is ignored, as viewers do.
double parseNumber(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  while (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = negative != (s[i] == '-');
    ++i;
  }
  double value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) {
      value += (s[i] - '0') * scale;
    }
  }
  return negative ? -value : value;
}

}  // namespace

// The lexers below scan through local pointers: stores into the arena
// could otherwise alias the parser's own fields and force reloads per byte.
void ContentParser::skipSpaceAndComments() {
  const char* p = data_.data() + pos_;
  const char* const end = data_.data() + data_.size();
  while (p < end) {
    if (isSpace(*p)) {
      ++p;
    } else if (*p == '%') {
      while (p < end && *p != '\n' && *p != '\r') ++p;
    } else {
      break;
    }
  }
  pos_ = static_cast<size_t>(p - data_.data());
}

std::string_view ContentParser::lexRegular() {
  const char* const start = data_.data() + pos_;
  const char* const end = data_.data() + data_.size();
  const char* p = start;
  while (p < end && isRegular(*p)) ++p;
  pos_ += static_cast<size_t>(p - start);
  return std::string_view(start, static_cast<size_t>(p - start));
}

void ContentParser::lexLiteralString() {
  ++pos_;  // "("
  // Most strings hold neither escapes nor carriage returns: their text is
  // the data itself, up to the closing parenthesis.
  size_t start = pos_;
  int nesting = 1;
  size_t i = start;
  for (; i < data_.size(); ++i) {
    char c = data_[i];
    if (c == '\\' || c == '\r') break;
    if (c == '(') {
      ++nesting;
    } else if (c == ')' && --nesting == 0) {
      text_ = data_.substr(start, i - start);
      pos_ = i + 1;
      return;
    }
  }
  if (i == data_.size()) {  // unterminated: the text runs to the end
    text_ = data_.substr(start, i - start);
    pos_ = i;
    return;
  }
  size_t begin = arena_.size();
  nesting = 1;
  while (pos_ < data_.size()) {
    char c = data_[pos_++];
    if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (--nesting == 0) break;
    } else if (c == '\r') {
      // An unescaped end of line, whatever its form, is one line feed.
      if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
      c = '\n';
    } else if (c == '\\') {
      if (pos_ >= data_.size()) break;
      c = data_[pos_++];
      switch (c) {
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        case 'b':
          c = '\b';
          break;
        case 'f':
          c = '\f';
          break;
        case '\r':
          if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
          continue;
        case '\n':
          continue;
        default:
          if (c >= '0' && c <= '7') {
            int value = c - '0';
            for (int k = 0;
                 k < 2 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++k) {
              value = value * 8 + (data_[pos_++] - '0');
            }
            c = static_cast<char>(value & 0xFF);
          }
          // Any other escaped character stands for itself.
      }
    }
    appendToArena(c);
  }
  text_ = arenaSince(begin);
}

void ContentParser::lexHexString() {
  size_t begin = arena_.size();
  const char* p = data_.data() + pos_ + 1;  // after "<"
  const char* const end = data_.data() + data_.size();
  // Most hex strings are unbroken pairs of digits: read them two at a time
  // until anything else comes, then byte by byte as before.
  while (end - p >= 2) {
    int high = hexValue(static_cast<unsigned char>(p[0]));
    int low = hexValue(static_cast<unsigned char>(p[1]));
    if ((high | low) < 0) break;
    appendToArena(static_cast<char>(high * 16 + low));
    p += 2;
  }
  int high = -1;
  while (p < end) {
    unsigned char c = *p++;
    if (c == '>') break;
    int v = hexValue(c);
    if (v < 0) continue;  // white space, or garbage that viewers skip too
    if (high < 0) {
      high = v;
    } else {
      appendToArena(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) appendToArena(static_cast<char>(high * 16));
  pos_ = static_cast<size_t>(p - data_.data());
  text_ = arenaSince(begin);
}

void ContentParser::lexName() {
  ++pos_;  // "/"
  size_t start = pos_;
  std::string_view raw = lexRegular();
  if (raw.find('#') == std::string_view::npos) {
    text_ = data_.substr(start, raw.size());
    return;
  }
  size_t begin = arena_.size();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 &&
        hexValue(raw[i + 2]) >= 0) {
      appendToArena(static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2])));
      i += 2;
    } else {
      appendToArena(raw[i]);
    }
  }
  text_ = arenaSince(begin);
}

inline ContentParser::Token ContentParser::lex() {
  skipSpaceAndComments();
  if (pos_ >= data_.size()) return Token::kEnd;
  unsigned char c = data_[pos_];
  switch (c) {
    case '(':
      lexLiteralString();
      return Token::kString;
    case '<':
      if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
        pos_ += 2;
        return Token::kDictOpen;
      }
      lexHexString();
      return Token::kString;
    case '>':
      pos_ += (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') ? 2 : 1;
      return Token::kDictClose;
    case '[':
      ++pos_;
      return Token::kArrayOpen;
    case ']':
      ++pos_;
      return Token::kArrayClose;
    case '/':
      lexName();
      return Token::kName;
    case ')':
    case '{':
    case '}':
      // Stray delimiters: PostScript braces never belong in page content.
      ++pos_;
      keyword_ = data_.substr(pos_ - 1, 1);
      return Token::kKeyword;
    default:
      break;
  }
  keyword_ = lexRegular();
  unsigned char first = keyword_[0];
  if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') {
    number_ = parseNumber(keyword_);
    return Token::kNumber;
  }
  return Token::kKeyword;
}

// Inline: it runs for nearly every token.
inline bool ContentParser::pushScalar(Token token) {
  switch (token) {
    case Token::kNumber:
      open_.push_back(Operand{Operand::Kind::kNumber, number_, {}, {}});
      return true;
    case Token::kString:
      open_.push_back(Operand{Operand::Kind::kString, 0, text_, {}});
      return true;
    case Token::kName:
      open_.push_back(Operand{Operand::Kind::kName, 0, text_, {}});
      return true;
    default:
      return false;
  }
}

void ContentParser::readCollection(Token close, Operand* out, int depth) {
  // The items gather on open_ (nested collections gather above them) and
  // move to items_ together once the collection is closed.
  size_t base = open_.size();
  for (;;) {
    Token t = lex();
    if (t == Token::kEnd || t == close) break;
    if (t == Token::kArrayClose || t == Token::kDictClose) continue;  // mismatched: ignore
    if (depth >= kMaxNesting && (t == Token::kArrayOpen || t == Token::kDictOpen)) {
      skipNested();
      continue;
    }
    if (open_.size() - base >= kMaxArrayItems) {
      skipValue(t, depth + 1);
      continue;
    }
    if (pushScalar(t)) continue;
    Operand item;
    if (!readValue(t, &item, depth + 1)) {
      if (t == Token::kKeyword &&
          (keyword_ == "true" || keyword_ == "false" || keyword_ == "null")) {
        open_.push_back(item);
      }
      // Any other keyword inside an array is garbage; drop it.
      continue;
    }
    open_.push_back(item);
  }
  out->number = static_cast<double>(items_.size());
  out->items = Span<const Operand>(nullptr, open_.size() - base);
  items_.insert(items_.end(), open_.begin() + static_cast<std::ptrdiff_t>(base), open_.end());
  open_.resize(base);
}

// Reads a value that is not kept, and forgets what it left in the storage.
void ContentParser::skipValue(Token token, int depth) {
  size_t items = items_.size();
  size_t arena = arena_.size();
  Operand scratch;
  readValue(token, &scratch, depth);
  items_.resize(items);
  arena_.resize(arena);
}

// Reads past a collection nested too deep to keep, counting brackets
// instead of recursing, so that no nesting can exhaust the stack.
void ContentParser::skipNested() {
  size_t open = 1;
  while (open > 0) {
    Token t = lex();
    if (t == Token::kEnd) return;
    if (t == Token::kArrayOpen || t == Token::kDictOpen) ++open;
    if (t == Token::kArrayClose || t == Token::kDictClose) --open;
  }
}

bool ContentParser::readValue(Token token, Operand* out, int depth) {
  switch (token) {
    case Token::kNumber:
      out->kind = Operand::Kind::kNumber;
      out->number = number_;
      return true;
    case Token::kString:
    case Token::kName:
      out->kind = token == Token::kString ? Operand::Kind::kString : Operand::Kind::kName;
      out->text = text_;
      return true;
    case Token::kArrayOpen:
      out->kind = Operand::Kind::kArray;
      readCollection(Token::kArrayClose, out, depth);
      return true;
    case Token::kDictOpen: {
      // Dictionaries (marked-content properties) are read only to skip them.
      out->kind = Operand::Kind::kOther;
      size_t items = items_.size();
      size_t arena = arena_.size();
      Operand scratch;
      readCollection(Token::kDictClose, &scratch, depth);
      items_.resize(items);
      arena_.resize(arena);
      return true;
    }
    default:
      out->kind = Operand::Kind::kOther;
      return false;
  }
}

// The data of an inline image runs from one white-space byte after ID to an
// EI that stands alone as a token. Binary data may hold "EI" by chance, so a
// candidate counts only if what follows it reads as content-stream text.
void ContentParser::skipInlineImage() {
  // The image dictionary: operands up to the ID keyword.
  size_t arena = arena_.size();
  for (;;) {
    Token t = lex();
    arena_.resize(arena);
    if (t == Token::kEnd) return;
    if (t == Token::kKeyword && keyword_ == "ID") break;
    if (t == Token::kArrayOpen || t == Token::kDictOpen) skipValue(t, 0);
  }
  if (pos_ < data_.size() && isSpace(data_[pos_])) ++pos_;
  while (pos_ + 1 < data_.size()) {
    size_t at = data_.find("EI", pos_);
    if (at == std::string_view::npos) break;
    pos_ = at + 2;
    bool before = at == 0 || isSpace(data_[at - 1]);
    bool after = at + 2 >= data_.size() || isSpace(data_[at + 2]) || isDelimiter(data_[at + 2]);
    if (!before || !after) continue;
    bool textual = true;
    for (size_t i = at + 2; i < data_.size() && i < at + 34; ++i) {
      auto c = static_cast<unsigned char>(data_[i]);
      if (c > 0x7E || (c < 0x20 && !isSpace(c))) {
        textual = false;
        break;
      }
    }
    if (textual) return;
  }
  pos_ = data_.size();
}

void ContentParser::finishOperands(Span<const Operand>* operands) {
  auto link = [&](Operand& o) {
    if (o.kind != Operand::Kind::kArray) return;
    o.items = Span<const Operand>(items_.data() + static_cast<size_t>(o.number), o.items.size());
    o.number = 0;
  };
  for (Operand& o : items_) link(o);
  for (Operand& o : open_) link(o);
  *operands = Span<const Operand>(open_.data(), open_.size());
}

bool ContentParser::next(std::string_view* op, Span<const Operand>* operands) {
  arena_.clear();
  items_.clear();
  open_.clear();
  *operands = {};
  for (;;) {
    Token t = lex();
    if (t == Token::kEnd) return false;
    if (t == Token::kKeyword) {
      if (keyword_ == "true" || keyword_ == "false" || keyword_ == "null") {
        open_.emplace_back();
        continue;
      }
      if (keyword_ == "BI") {
        skipInlineImage();
        *op = "BI";
      } else {
        *op = keyword_;
      }
      finishOperands(operands);
      return true;
    }
    if (t == Token::kArrayClose || t == Token::kDictClose) continue;
    if (open_.size() >= kMaxOperands) {
      // Nothing kept refers to the storage any more.
      open_.clear();
      items_.clear();
      arena_.clear();
    }
    if (pushScalar(t)) continue;
    Operand operand;
    readValue(t, &operand, 0);
    open_.push_back(operand);
  }
}

}  // namespace tallybox::pdf
