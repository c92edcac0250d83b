// One PDF document opened through QPDF for text extraction: the checks made
// before QPDF sees the file, the pages in document order with their
// inherited resources, decoded stream data with a size cap, and the fonts of
// the document, each loaded once.
// Not thread-safe: one Document per extraction. Methods other than
// readFile may throw QPDF's exceptions (QPDFExc, std::exception); the caller
// in this folder (extract.cpp) turns them into errors.
#ifndef TALLYBOX_PDF_DOCUMENT_H_
#define TALLYBOX_PDF_DOCUMENT_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/font.h"
#include "pdf/raw_object.h"

namespace tallybox::pdf {

struct PageRef {
  QPDFObjectHandle page;
  QPDFObjectHandle resources;  // inherited from the page tree; null if none
  int rotate = 0;              // 0, 90, 180 or 270 (clockwise on display)
};

class Document {
 public:
  // Decoded streams larger than this are refused as damage, so that a
  // compression bomb cannot exhaust memory.
  static constexpr size_t kMaxStreamBytes = size_t{64} << 20;

  // More pages than this are refused: no invoice has them, and a page
  // tree listing one page over and over must not run for hours.
  static constexpr size_t kMaxPages = 50000;

  // Files up to this size are read whole and parsed from memory: QPDF's
  // file reader seeks for nearly every token, which costs more than the
  // parse itself on an invoice. Larger files are parsed from disk.
  static constexpr size_t kMaxInMemoryBytes = size_t{32} << 20;

  // Reads `path` and checks what QPDF would forgive: it is a regular file
  // (not a folder, device or pipe), it opens, starts
  // with a PDF header (within its first 1024 bytes, as the PDF standard
  // allows) and ends with %%EOF followed by nothing but white space.
  // Returns the error text to report, "" when the file passes; `*bytes`
  // then holds the whole file, or stays empty for a file larger than
  // kMaxInMemoryBytes. The file is closed before it returns. Never throws.
  static std::string readFile(const std::string& path, std::string* bytes);

  // Opens the document from `bytes` (borrowed; must outlive the Document)
  // or, when they are empty, from `path`, with the empty password.
  // Damage QPDF can mend is mended: a cross-reference table with wrong
  // offsets is rebuilt by scanning the file (real invoices that every viewer
  // opens carry such tables; the %%EOF check in readFile still keeps out
  // files being written), a wrong stream /Length is found again. Its
  // warnings are collected, never printed (see takeObjectDamage). Throws
  // QPDFExc on failure (qpdf_e_password when a password is needed).
  Document(const std::string& path, const std::string& bytes);

  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Pages in document order (a page listed twice counts twice). Throws
  // QPDFExc on a damaged page tree: a loop, a shared subtree, more than
  // kMaxPages pages.
  std::vector<PageRef> pages();

  // Reads `object` into `*data` if it is a stream: straight from the
  // file's bytes where RawObjects can (see RawObjects::streamData), without
  // QPDF resolving it, else decoded by QPDF. Returns false (and `*data`
  // empty) when it is no stream. Throws QPDFExc (qpdf_e_damaged_pdf) when
  // the data cannot be decoded, uses a filter content may not use, or
  // exceeds kMaxStreamBytes.
  bool readStream(QPDFObjectHandle object, std::string* data);

  // readStream's first way alone: the data of the stream `object` refers
  // to, straight from the file's bytes, when RawObjects can read it and it
  // decodes to at most `limit` bytes. False otherwise, for the caller to
  // ask QPDF (whose decoding accepts more). Never throws.
  bool readStoredStream(QPDFObjectHandle object, size_t limit, std::string* data);

  // For a reference to a dictionary RawObjects can read, that dictionary as
  // a direct object whose own references stay unresolved; else `object`.
  QPDFObjectHandle readDictionary(QPDFObjectHandle object);

  // The first warning QPDF recorded since the last call that says an
  // object could not be parsed (its content is lost, not mended), or "".
  // Other warnings are about damage QPDF repaired and are dropped.
  std::string takeObjectDamage();

  // The decoder for the font dictionary `fontDict`, loaded once per object
  // (direct dictionaries too, for the first kMaxDirectFonts of them).
  // Never fails: see Font::load.
  std::shared_ptr<const Font> font(QPDFObjectHandle fontDict);

  // As font, for the indirect object `ref` refers to, read from the file's
  // bytes where RawObjects can read it (QPDF's parse of a font with its
  // widths inline costs more than the rest of a small page), or already
  // loaded. nullptr when neither: the caller resolves `ref` and calls font.
  // REQUIRES: ref.isIndirect().
  std::shared_ptr<const Font> fontByReference(QPDFObjectHandle ref);

 private:
  static constexpr size_t kMaxDirectFonts = 64;

  QPDF qpdf_;
  RawObjects raw_;
  std::map<QPDFObjGen, std::shared_ptr<const Font>> fonts_;
  // Fonts written inline in a resource dictionary have no object number;
  // they are told apart by identity (a short list searched in turn).
  std::vector<std::pair<QPDFObjectHandle, std::shared_ptr<const Font>>> directFonts_;
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_DOCUMENT_H_
