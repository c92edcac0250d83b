// Runs the content streams of a page (and the form XObjects they invoke)
// through a PDF text state: text and line matrices, the current
// transformation matrix with q/Q, font and size, character and word
// spacing, horizontal scaling, leading and rise. Each shown string reaches a
// TextSink decoded and placed on the page; BT and line moves are reported
// too. Graphics other than text are ignored.
// Not thread-safe: one interpreter per document, used for its pages in turn.
#ifndef TALLYBOX_PDF_INTERPRETER_H_
#define TALLYBOX_PDF_INTERPRETER_H_

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/content_parser.h"
#include "pdf/document.h"
#include "pdf/font.h"
#include "pdf/matrix.h"

namespace tallybox::pdf {

// One character code of a shown string, placed on the page.
struct GlyphBox {
  Point origin;  // the start of its baseline
  Point end;     // its baseline point after its own advance (spacing left out)
  // Where its text begins in TextRun::text; it runs to the next glyph's
  // start, the last glyph's to the end of the text.
  size_t textBegin = 0;
};

// One shown string (a Tj operand, or one string of a TJ array), in page
// space before the page's /Rotate.
struct TextRun {
  std::string text;  // decoded, not yet checked for valid UTF-8
  Point origin;      // the start of its baseline
  Point end;         // the baseline point after its last advance
  double size = 0;   // the font size as drawn (text-space height scaled)
  // Its codes one by one, when the sink wants them (else none); borrowed
  // for the call to showText only. Past Interpreter::kMaxGlyphsPerString
  // the rest of the text belongs to the last one.
  const GlyphBox* glyphs = nullptr;
  size_t glyphCount = 0;
};

class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void beginTextObject() = 0;  // BT
  virtual void nextLine() = 0;         // T*, and the T* that ' and " perform
  virtual void showText(const TextRun& run) = 0;
  // Whether shown strings should come with their glyphs placed; asked once,
  // when the interpreter is made.
  virtual bool wantsGlyphs() const { return true; }
};

// Thrown when a page's content passes the limits below or is not content
// at all; caught with the other exceptions at the boundary of this folder.
class ContentLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Interpreter {
 public:
  // Form XObjects nested deeper than this are not shown.
  static constexpr int kMaxFormDepth = 32;
  // Form invocations per document; more means a fan-out that never ends.
  static constexpr size_t kMaxFormRuns = 20000;
  // Content bytes interpreted per document, forms counted at each use.
  static constexpr size_t kMaxContentBytes = size_t{512} << 20;
  // Bytes of a shown string decoded at once.
  static constexpr size_t kDecodeSlice = 4096;
  // Saved graphics states kept; deeper q nesting is counted but not saved.
  static constexpr size_t kMaxStateDepth = 1024;
  // Glyphs placed one by one in a shown string; real strings hold a line at
  // most, and the cap keeps a huge one from taking its size many times over.
  static constexpr size_t kMaxGlyphsPerString = 16384;
  // Font names remembered per resource dictionary in force.
  static constexpr size_t kMaxFontNames = 64;

  // Borrows `doc` and `sink`, which must outlive the interpreter.
  Interpreter(Document* doc, TextSink* sink)
      : doc_(doc), sink_(sink), wantGlyphs_(sink->wantsGlyphs()) {}

  // Interprets all content streams of `page` as one stream. Throws QPDFExc
  // for damaged objects or stream data, ContentLimitError past a limit or
  // for /Contents that are not streams.
  void runPage(const PageRef& page);

 private:
  struct GraphicsState {
    Matrix ctm;
    std::shared_ptr<const Font> font;
    double fontSize = 0;
    double charSpace = 0;
    double wordSpace = 0;
    double hScale = 1;
    double leading = 0;
    double rise = 0;
  };

  void runContent(std::string_view data, int depth);
  void dispatch(std::string_view op, Span<const Operand> args, int depth);
  void dispatchTextState(std::string_view op, Span<const Operand> args);
  QPDFObjectHandle lookupResource(const char* category, std::string_view name);
  void setFont(const Operand& name, double size);
  std::shared_ptr<const Font> lookupFont(std::string_view name);
  void moveLine(double tx, double ty);
  void show(std::string_view bytes);
  void showArray(Span<const Operand> items);
  void invokeXObject(const Operand& name, int depth);
  const std::string& formData(QPDFObjectHandle form);
  void countBytes(size_t n);
  void pushState();
  void popState();

  Document* doc_;
  TextSink* sink_;
  const bool wantGlyphs_;
  TextRun run_;                        // the current string's, reused
  std::vector<GlyphBox> glyphs_;       // its glyphs placed
  std::vector<DecodedGlyph> decoded_;  // its codes decoded
  GraphicsState gs_;
  std::vector<GraphicsState> saved_;
  size_t unsavedDepth_ = 0;
  // The vertical scale (hypot of c and d) of the last string's matrix.
  double scaleC_ = 0, scaleD_ = 0, scale_ = 0;
  Matrix tm_;   // text matrix
  Matrix tlm_;  // text line matrix
  std::shared_ptr<const Font> noFont_;
  // The page's resources, then those of each form being shown: a name is
  // looked up from the innermost outwards, so a form without resources of
  // its own (or lacking one name) uses its caller's, and at last the page's.
  std::vector<QPDFObjectHandle> resourceStack_;
  // The fonts looked up by name in the resources now in force (a page
  // selects its few fonts over and over); emptied as the resources change.
  std::vector<std::pair<std::string, std::shared_ptr<const Font>>> fontsByName_;
  std::vector<QPDFObjGen> activeForms_;
  std::map<QPDFObjGen, std::string> formCache_;
  size_t formRuns_ = 0;
  size_t contentBytes_ = 0;
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_INTERPRETER_H_
