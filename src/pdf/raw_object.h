// Plain dictionary and stream objects read straight from the bytes of a file
// held in memory, bypassing QPDF's object parser, which costs a few thousand
// instructions a token: a CID font's widths array alone can be most of a
// small invoice's extraction, and resolving the page tree, the content
// stream and a font's ToUnicode map through QPDF costs as much again. Only
// what QPDF would read without a word of complaint is read here: an object
// stored uncompressed where the cross-reference table says, in an
// unencrypted file, made of well-formed tokens and nothing else; a stream
// only with its exact /Length and no filter or FlateDecode alone, whose
// data inflates completely. For anything else the caller asks QPDF, which
// then reads, mends or refuses the object as it always does.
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

// As parseRawObjectBody, for the start of a stream object: a dictionary,
// the keyword "stream" and its end of line (LF or CR LF). Sets `*dataStart`
// to the offset of the data in `text`. Exposed for tests.
std::optional<RawValue> parseRawStreamHead(std::string_view text, size_t* dataStart);

class RawObjects {
 public:
  // Borrows `qpdf` and `bytes` (the whole file; empty when it was not
  // read into memory), which must outlive this.
  RawObjects(QPDF* qpdf, std::string_view bytes) : qpdf_(qpdf), bytes_(bytes) {}

  // The dictionary object `og` as read from the bytes, or nothing when it
  // cannot be read that way (see the file comment). Never throws but
  // std::bad_alloc.
  std::optional<RawValue> dictionary(QPDFObjGen og);

  // Decodes the stream object `og` into `*out` when it can be read as the
  // file comment says and decodes to at most `limit` bytes; false (with
  // `*out` unspecified) otherwise, and the caller asks QPDF. Never throws
  // but std::bad_alloc.
  bool streamData(QPDFObjGen og, size_t limit, std::string* out);

 private:
  bool load();
  // The text of object `og` after its "N G obj" header, or nothing.
  std::optional<std::string_view> body(QPDFObjGen og);

  QPDF* qpdf_;
  std::string_view bytes_;
  bool loaded_ = false;
  bool usable_ = false;
  std::map<QPDFObjGen, size_t> offsets_;  // uncompressed objects only
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_RAW_OBJECT_H_
