// Plain dictionary objects read straight from the bytes of a file held in
// memory, bypassing QPDF's object parser, which costs a few thousand
// instructions a token: a CID font's widths array alone can be most of a
// small invoice's extraction. Only what QPDF would read without a word of
// complaint is read here: an object stored uncompressed where the
// cross-reference table says, in an unencrypted file, made of well-formed
// tokens and nothing else. For anything else the caller asks QPDF.
// Not thread-safe; one per Document.
#ifndef TALLYBOX_PDF_RAW_OBJECT_H_
#define TALLYBOX_PDF_RAW_OBJECT_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

namespace tallybox::pdf {

struct RawValue {
  enum class Kind { kNull, kBool, kNumber, kName, kString, kArray, kDict, kRef };
  Kind kind = Kind::kNull;
  double number = 0;            // kNumber
  bool integer = false;         // kNumber written without a decimal point
  QPDFObjGen ref;               // kRef
  std::string text;             // kName: without "/"; kString: the bytes;
                                // kNumber: the token of a real
  std::vector<RawValue> items;  // kArray; kDict: each key (a kName), then its value

  // The value of `key` (without "/") in a kDict, or nullptr.
  const RawValue* find(std::string_view key) const;
};

// Parses `text` as one direct object followed by "endobj" (white space
// between), as the body of an object after "N G obj". Nothing when it holds
// anything QPDF would warn about or read another way (comments, escapes,
// "#" in names, streams, nesting deeper than 32). Exposed for tests.
std::optional<RawValue> parseRawObjectBody(std::string_view text);

class RawObjects {
 public:
  // Borrows `qpdf` and `bytes` (the whole file; empty when it was not
  // read into memory), which must outlive this.
  RawObjects(QPDF* qpdf, std::string_view bytes) : qpdf_(qpdf), bytes_(bytes) {}

  // The dictionary object `og` as read from the bytes, or nothing when it
  // cannot be read that way (see the file comment). Never throws but
  // std::bad_alloc.
  std::optional<RawValue> dictionary(QPDFObjGen og);

 private:
  QPDF* qpdf_;
  std::string_view bytes_;
  bool loaded_ = false;
  bool usable_ = false;
  std::map<QPDFObjGen, size_t> offsets_;  // uncompressed objects only
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_RAW_OBJECT_H_
