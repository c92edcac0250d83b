// Splits a content stream into operators and their operands, by the lexical
// rules of PDF: numbers, literal and hex strings, names, arrays and
// dictionaries as operands, everything else an operator. Inline images
// (BI … ID data EI) are skipped whole, so their bytes never pass for
// operators. Malformed input never fails: what cannot be read as an operand
// is dropped, and the parse goes on with the next token.
// Operands are handed out as views into the data and into storage the
// parser reuses from operator to operator, so that a page of thousands of
// operators costs no allocation per token.
// Not thread-safe; borrows the data, which must outlive the parser.
#ifndef TALLYBOX_PDF_CONTENT_PARSER_H_
#define TALLYBOX_PDF_CONTENT_PARSER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallybox::pdf {

// A borrowed run of consecutive values: the library also builds as C++17
// (see CMakeLists.txt), where std::span is missing.
template <typename T>
class Span {
 public:
  Span() = default;
  Span(T* data, size_t size) : data_(data), size_(size) {}
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) const { return data_[i]; }
  T& back() const { return data_[size_ - 1]; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

// One operand; its text and items are borrowed from the parser (see next).
struct Operand {
  enum class Kind { kNumber, kString, kName, kArray, kOther };
  Kind kind = Kind::kOther;
  double number = 0;          // kNumber
  std::string_view text;      // kString: the bytes; kName: the name without "/"
  Span<const Operand> items;  // kArray
};

class ContentParser {
 public:
  // Operands kept before an operator; a longer run is garbage and is dropped.
  static constexpr size_t kMaxOperands = 1024;
  // Elements kept per array; the rest are read and dropped.
  static constexpr size_t kMaxArrayItems = 1 << 16;
  // Nesting of arrays and dictionaries kept; deeper ones are skipped.
  static constexpr int kMaxNesting = 32;

  explicit ContentParser(std::string_view data) : data_(data) { arena_.reserve(data.size()); }

  // Reads the next operator into `*op` (a view into the data) and its
  // operands into `*operands`. Both stay valid until the next call (and
  // while the data lives); the operands' text and items too. Returns false
  // once the data is exhausted. Inline images come out as the single
  // operator "BI".
  bool next(std::string_view* op, Span<const Operand>* operands);

 private:
  enum class Token {
    kEnd,
    kNumber,
    kString,
    kName,
    kArrayOpen,
    kArrayClose,
    kDictOpen,
    kDictClose,
    kKeyword
  };

  Token lex();
  void skipSpaceAndComments();
  void lexLiteralString();
  void lexHexString();
  void lexName();
  void lexNumber();
  std::string_view lexRegular();
  // Reads a value that starts with the token just lexed; false if the token
  // cannot start one (a keyword or a stray closing bracket).
  bool readValue(Token token, Operand* out, int depth);
  // Pushes a number, string or name token onto open_ as an operand, the
  // quick way for the commonest tokens; false for any other token.
  bool pushScalar(Token token);
  void readCollection(Token close, Operand* out, int depth);
  void skipValue(Token token, int depth);
  void skipNested();
  void skipInlineImage();
  void finishOperands(Span<const Operand>* operands);
  void appendToArena(char c) {
    // Never false (see arena_); the check keeps a view from ever dangling.
    if (arena_.size() < arena_.capacity()) arena_.push_back(c);
  }
  std::string_view arenaSince(size_t begin) const {
    return {arena_.data() + begin, arena_.size() - begin};
  }

  std::string_view data_;
  size_t pos_ = 0;
  // The token just lexed: a number, or text in data_ or in arena_.
  double number_ = 0;
  std::string_view text_;
  std::string_view keyword_;
  // Decoded string bytes of the current operator's operands. Decoding
  // never makes bytes longer and the arena is emptied with each operator,
  // so it never holds more bytes than the data: reserved that large, it
  // never moves, and operands may view it as soon as they are read.
  std::vector<char> arena_;
  // Storage of the current operator's operands, kept from call to call:
  // the items of its arrays (each array's together), the items of
  // collections still open, and the operands. Until finishOperands, an
  // array's items are an index into items_ kept in its `number`, since
  // items_ may still grow.
  std::vector<Operand> items_;
  std::vector<Operand> open_;
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_CONTENT_PARSER_H_
