#include "pdf/extract.h"

#include <exception>
#include <utility>

#include <qpdf/QPDFExc.hh>

#include "core/utf8.h"
#include "pdf/document.h"
#include "pdf/interpreter.h"
#include "pdf/text_layout.h"

namespace tallybox::pdf {

namespace {

class TextCollector : public TextSink {
 public:
  explicit TextCollector(bool wantReading) : wantReading_(wantReading) {}

  void beginTextObject() override { content_.push_back('\n'); }
  void nextLine() override { content_.push_back('\n'); }
  void showText(const TextRun& run) override {
    content_ += run.text;
    if (wantReading_) layout_.add(run);
  }

  void beginPage(int rotate) {
    if (wantReading_) layout_.beginPage(rotate);
  }
  void endPage() {
    if (wantReading_) layout_.endPage(&reading_);
  }

  DocumentText take() {
    return DocumentText{core::toValidUTF8(content_), core::toValidUTF8(reading_)};
  }

 private:
  bool wantReading_;
  std::string content_;
  std::string reading_;
  TextLayout layout_;
};

// One try at the whole document. `retry` is set when the failure is damage
// that QPDF might mend by rebuilding the cross-reference table.
core::Result<DocumentText> attempt(const std::string& path, const std::string& bytes,
                                   bool wantReading, bool rebuildXref, bool* retry) {
  *retry = false;
  size_t pageNumber = 0;
  auto fail = [&](const std::string& why) {
    std::string where = pageNumber > 0 ? "page " + std::to_string(pageNumber) + ": " : "";
    return core::Result<DocumentText>::Error("cannot read PDF: " + path + ": " + where + why);
  };
  // Every exception QPDF or the interpreter may raise stops here; the
  // Document (and with it the open file) is gone before this returns.
  try {
    Document doc(path, bytes, rebuildXref);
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
    return collector.take();
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return fail("encrypted with a password");
    *retry = !rebuildXref && e.getErrorCode() == qpdf_e_damaged_pdf;
    return fail("damaged file: " + e.getMessageDetail());
  } catch (const ContentLimitError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    return fail(std::string("damaged file: ") + e.what());
  } catch (...) {
    return fail("damaged file");
  }
}

core::Result<DocumentText> extract(const std::string& path, bool wantReading) {
  std::string bytes;
  std::string problem = Document::readFile(path, &bytes);
  if (!problem.empty()) {
    return core::Result<DocumentText>::Error("cannot read PDF: " + path + ": " + problem);
  }
  // A file that ends properly but whose cross-reference offsets are wrong
  // is still read, with a rebuilt table (every viewer opens such invoices);
  // the strict pass comes first so that sound files never pay for a rebuild.
  bool retry = false;
  core::Result<DocumentText> result = attempt(path, bytes, wantReading, false, &retry);
  if (!result.ok() && retry) result = attempt(path, bytes, wantReading, true, &retry);
  return result;
}

}  // namespace

core::Result<std::string> extractPDFText(const std::string& path) {
  core::Result<DocumentText> r = extract(path, false);
  if (!r.ok()) return r.status();
  return std::move(r.value().contentOrder);
}

core::Result<DocumentText> extractPDFTexts(const std::string& path) { return extract(path, true); }

}  // namespace tallybox::pdf
