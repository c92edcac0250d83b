#include "pdf/page_copy.h"

#include <exception>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/open_file.h"

namespace tallybox::pdf {

namespace {

// Runs `body`; every exception QPDF may raise ends as an error text after
// `prefix`.
template <typename T, typename Body>
core::Result<T> trapped(const std::string& prefix, Body body) {
  try {
    return body();
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      return core::Result<T>::Error(prefix + "encrypted with a password");
    }
    return core::Result<T>::Error(prefix + "damaged file: " + e.getMessageDetail());
  } catch (const std::exception& e) {
    return core::Result<T>::Error(prefix + "damaged file: " + e.what());
  } catch (...) {
    return core::Result<T>::Error(prefix + "damaged file");
  }
}

}  // namespace

struct PageCopier::Rep {
  std::string path;
  std::string bytes;  // the source's bytes; QPDF reads from them until the end
  QPDF source;
  std::vector<QPDFPageObjectHelper> pages;
};

PageCopier::PageCopier(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
PageCopier::~PageCopier() = default;

size_t PageCopier::pageCount() const { return rep_->pages.size(); }

core::Result<std::unique_ptr<PageCopier>> PageCopier::open(const std::string& path) {
  using R = core::Result<std::unique_ptr<PageCopier>>;
  const std::string prefix = "cannot read PDF: " + path + ": ";
  return trapped<std::unique_ptr<PageCopier>>(prefix, [&]() -> R {
    auto rep = std::make_unique<Rep>();
    rep->path = path;
    std::string error;
    if (!platform::readWholeFile(path, kMaxBytes, &rep->bytes, &error)) {
      if (error.empty()) error = "larger than " + std::to_string(kMaxBytes >> 20) + " MB";
      return R::Error(prefix + error);
    }
    rep->source.setSuppressWarnings(true);
    rep->source.setAttemptRecovery(true);
    rep->source.processMemoryFile(path.c_str(), rep->bytes.data(), rep->bytes.size(), "");
    // Attributes a page inherits from the page tree (resources, boxes,
    // rotation) must travel with it into a document without that tree.
    rep->source.pushInheritedAttributesToPage();
    rep->pages = QPDFPageDocumentHelper(rep->source).getAllPages();
    return std::unique_ptr<PageCopier>(new PageCopier(std::move(rep)));
  });
}

core::Result<std::string> PageCopier::copyPages(size_t first, size_t count) {
  const std::string prefix = "cannot copy pages of " + rep_->path + ": ";
  if (count == 0 || first >= rep_->pages.size() || count > rep_->pages.size() - first) {
    return core::Result<std::string>::Error(prefix + "pages " + std::to_string(first + 1) + " to " +
                                            std::to_string(first + count) + " of " +
                                            std::to_string(rep_->pages.size()));
  }
  return trapped<std::string>(prefix, [&] {
    QPDF part;
    part.emptyPDF();
    QPDFPageDocumentHelper partPages(part);
    for (size_t i = first; i < first + count; ++i) partPages.addPage(rep_->pages[i], false);
    QPDFWriter writer(part);
    writer.setOutputMemory();
    // The same pages give the same bytes, run after run.
    writer.setDeterministicID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  });
}

}  // namespace tallybox::pdf
