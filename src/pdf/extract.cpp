#include "pdf/extract.h"

#include <exception>
#include <utility>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>

#include "core/utf8.h"
#include "pdf/document.h"
#include "pdf/interpreter.h"
#include "pdf/page_images.h"
#include "pdf/text_layout.h"

namespace tallybox::pdf {

namespace {

// Every QPDF object shares one process-wide default logger that QPDF makes
// on first use. Making it here, while the process is single-threaded, means
// no extraction thread ever races to create it.
[[maybe_unused]] const bool kDefaultLoggerReady = [] {
  QPDFLogger::defaultLogger();
  return true;
}();

// Builds both texts from the one pass. Content order gets a line feed at
// each BT and at each move to the next line by T*; ' and " are defined as
// T* followed by the show, so their move counts as a T* too (a producer that
// writes every line with ' would otherwise give one long line).
class TextCollector : public TextSink {
 public:
  explicit TextCollector(bool wantReading) : wantReading_(wantReading) {}

  void beginTextObject() override { page_.push_back('\n'); }
  void nextLine() override { page_.push_back('\n'); }
  void showText(const TextRun& run) override {
    page_ += run.text;
    if (wantReading_) layout_.add(run);
  }
  bool wantsGlyphs() const override { return wantReading_; }

  void beginPage(int rotate) {
    if (wantReading_) layout_.beginPage(rotate);
  }
  // Each page is made valid UTF-8 by itself, so its end is an offset of the
  // finished text.
  void endPage() {
    text_.contentOrder += core::toValidUTF8(page_);
    text_.contentPageEnds.push_back(text_.contentOrder.size());
    page_.clear();
    if (!wantReading_) return;
    layout_.endPage(&page_);
    text_.readingOrder += core::toValidUTF8(page_);
    text_.readingPageEnds.push_back(text_.readingOrder.size());
    page_.clear();
  }

  DocumentText take() { return std::move(text_); }

 private:
  bool wantReading_;
  std::string page_;  // the current page's text, as yet unchecked UTF-8
  DocumentText text_;
  TextLayout layout_;
};

using ImageVisitor = std::function<bool(const GreyBitmap&)>;

// The images come after the text, from the same document; what goes wrong
// among them is no fault of the text.
void visitImagesAfterText(Document* doc, const PageRef& firstPage,
                          const ImageVisitor& visitImages) {
  try {
    (void)visitPageImages(doc, firstPage, visitImages);
  } catch (...) {
    // The walk ends here; the images visited so far stay visited.
  }
}

core::Result<DocumentText> extract(const std::string& path, bool wantReading,
                                   const ImageVisitor* visitImages) {
  std::string bytes;
  std::string problem = Document::readFile(path, &bytes);
  if (!problem.empty()) {
    return core::Result<DocumentText>::Error("cannot read PDF: " + path + ": " + problem);
  }
  size_t pageNumber = 0;
  auto fail = [&](const std::string& why) {
    std::string where = pageNumber > 0 ? "page " + std::to_string(pageNumber) + ": " : "";
    return core::Result<DocumentText>::Error("cannot read PDF: " + path + ": " + where + why);
  };
  // Every exception QPDF or the interpreter may raise stops here; the
  // Document is gone before this returns (the file was closed earlier).
  try {
    Document doc(path, bytes);
    TextCollector collector(wantReading);
    Interpreter interpreter(&doc, &collector);
    std::vector<PageRef> pages = doc.pages();
    if (std::string damage = doc.takeObjectDamage(); !damage.empty()) {
      return fail("damaged object: " + damage);
    }
    for (const PageRef& page : pages) {
      ++pageNumber;
      collector.beginPage(page.rotate);
      interpreter.runPage(page);
      collector.endPage();
      if (std::string damage = doc.takeObjectDamage(); !damage.empty()) {
        return fail("damaged object: " + damage);
      }
    }
    if (visitImages != nullptr && !pages.empty()) {
      visitImagesAfterText(&doc, pages.front(), *visitImages);
    }
    return collector.take();
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return fail("encrypted with a password");
    return fail("damaged file: " + e.getMessageDetail());
  } catch (const ContentLimitError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    return fail(std::string("damaged file: ") + e.what());
  } catch (...) {
    return fail("damaged file");
  }
}

}  // namespace

core::Result<std::string> extractPDFText(const std::string& path) {
  core::Result<DocumentText> r = extract(path, false, nullptr);
  if (!r.ok()) return r.status();
  return std::move(r.value().contentOrder);
}

core::Result<DocumentText> extractPDFTexts(const std::string& path) {
  return extract(path, true, nullptr);
}

core::Result<DocumentText> extractPDFTexts(const std::string& path,
                                           const ImageVisitor& visitImages) {
  return extract(path, true, &visitImages);
}

}  // namespace tallybox::pdf
