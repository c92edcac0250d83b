#include "pdf/content_parser.h"

#include <cstdint>

namespace tallybox::pdf {

namespace {

bool isSpace(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

bool isRegular(unsigned char c) { return !isSpace(c) && !isDelimiter(c); }

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

void ContentParser::skipSpaceAndComments() {
  while (pos_ < data_.size()) {
    unsigned char c = data_[pos_];
    if (isSpace(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      return;
    }
  }
}

std::string_view ContentParser::lexRegular() {
  size_t start = pos_;
  while (pos_ < data_.size() && isRegular(data_[pos_])) ++pos_;
  return data_.substr(start, pos_ - start);
}

void ContentParser::lexLiteralString() {
  text_.clear();
  ++pos_;  // "("
  int nesting = 1;
  while (pos_ < data_.size()) {
    char c = data_[pos_++];
    if (c == '(') {
      ++nesting;
    } else if (c == ')') {
      if (--nesting == 0) return;
    } else if (c == '\r') {
      // An unescaped end of line, whatever its form, is one line feed.
      if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
      c = '\n';
    } else if (c == '\\') {
      if (pos_ >= data_.size()) return;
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
    text_.push_back(c);
  }
}

void ContentParser::lexHexString() {
  text_.clear();
  ++pos_;  // "<"
  int high = -1;
  while (pos_ < data_.size()) {
    unsigned char c = data_[pos_++];
    if (c == '>') break;
    int v = hexValue(c);
    if (v < 0) continue;  // white space, or garbage that viewers skip too
    if (high < 0) {
      high = v;
    } else {
      text_.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) text_.push_back(static_cast<char>(high * 16));
}

void ContentParser::lexName() {
  ++pos_;  // "/"
  std::string_view raw = lexRegular();
  text_.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 &&
        hexValue(raw[i + 2]) >= 0) {
      text_.push_back(static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2])));
      i += 2;
    } else {
      text_.push_back(raw[i]);
    }
  }
}

ContentParser::Token ContentParser::lex() {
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

void ContentParser::readCollection(Token close, Operand* out, int depth) {
  for (;;) {
    Token t = lex();
    if (t == Token::kEnd || t == close) return;
    if (t == Token::kArrayClose || t == Token::kDictClose) continue;  // mismatched: ignore
    if (depth >= kMaxNesting && (t == Token::kArrayOpen || t == Token::kDictOpen)) {
      skipNested();
      continue;
    }
    Operand item;
    bool keep = out->items.size() < kMaxArrayItems;
    if (!readValue(t, keep ? &item : nullptr, depth + 1)) {
      if (t == Token::kKeyword &&
          (keyword_ == "true" || keyword_ == "false" || keyword_ == "null")) {
        if (keep) out->items.push_back(std::move(item));
      }
      // Any other keyword inside an array is garbage; drop it.
      continue;
    }
    if (keep) out->items.push_back(std::move(item));
  }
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
  Operand scratch;
  if (out == nullptr) out = &scratch;
  switch (token) {
    case Token::kNumber:
      out->kind = Operand::Kind::kNumber;
      out->number = number_;
      return true;
    case Token::kString:
      out->kind = Operand::Kind::kString;
      out->text = text_;
      return true;
    case Token::kName:
      out->kind = Operand::Kind::kName;
      out->text = text_;
      return true;
    case Token::kArrayOpen:
      out->kind = Operand::Kind::kArray;
      readCollection(Token::kArrayClose, out, depth);
      return true;
    case Token::kDictOpen:
      // Dictionaries (marked-content properties) are read only to skip them.
      out->kind = Operand::Kind::kOther;
      readCollection(Token::kDictClose, &scratch, depth);
      out->items.clear();
      return true;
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
  for (;;) {
    Token t = lex();
    if (t == Token::kEnd) return;
    if (t == Token::kKeyword && keyword_ == "ID") break;
    if (t == Token::kArrayOpen || t == Token::kDictOpen) readValue(t, nullptr, 0);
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

bool ContentParser::next(std::string_view* op, std::vector<Operand>* operands) {
  operands->clear();
  for (;;) {
    Token t = lex();
    if (t == Token::kEnd) return false;
    if (t == Token::kKeyword) {
      if (keyword_ == "true" || keyword_ == "false" || keyword_ == "null") {
        operands->emplace_back();
        continue;
      }
      if (keyword_ == "BI") {
        skipInlineImage();
        *op = "BI";
        return true;
      }
      *op = keyword_;
      return true;
    }
    if (t == Token::kArrayClose || t == Token::kDictClose) continue;
    if (operands->size() >= kMaxOperands) operands->clear();
    operands->emplace_back();
    readValue(t, &operands->back(), 0);
  }
}

}  // namespace tallybox::pdf
