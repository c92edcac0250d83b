// Splits a content stream into operators and their operands, by the lexical
// rules of PDF: numbers, literal and hex strings, names, arrays and
// dictionaries as operands, everything else an operator. Inline images
// (BI … ID data EI) are skipped whole, so their bytes never pass for
// operators. Malformed input never fails: what cannot be read as an operand
// is dropped, and the parse goes on with the next token.
// Not thread-safe; borrows the data, which must outlive the parser.
#ifndef TALLYBOX_PDF_CONTENT_PARSER_H_
#define TALLYBOX_PDF_CONTENT_PARSER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallybox::pdf {

struct Operand {
  enum class Kind { kNumber, kString, kName, kArray, kOther };
  Kind kind = Kind::kOther;
  double number = 0;           // kNumber
  std::string text;            // kString: the bytes; kName: the name without "/"
  std::vector<Operand> items;  // kArray
};

class ContentParser {
 public:
  // Operands kept before an operator; a longer run is garbage and is dropped.
  static constexpr size_t kMaxOperands = 1024;
  // Elements kept per array; the rest are read and dropped.
  static constexpr size_t kMaxArrayItems = 1 << 16;
  // Nesting of arrays and dictionaries kept; deeper ones are skipped.
  static constexpr int kMaxNesting = 32;

  explicit ContentParser(std::string_view data) : data_(data) {}

  // Reads the next operator into `*op` (a view into the data) and its
  // operands into `*operands` (replacing their contents). Returns false once
  // the data is exhausted. Inline images come out as the single operator "BI".
  bool next(std::string_view* op, std::vector<Operand>* operands);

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
  void readCollection(Token close, Operand* out, int depth);
  void skipNested();
  void skipInlineImage();

  std::string_view data_;
  size_t pos_ = 0;
  // The token just lexed.
  double number_ = 0;
  std::string text_;
  std::string_view keyword_;
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_CONTENT_PARSER_H_
