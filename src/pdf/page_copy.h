// Some pages of a PDF as a document of their own: QPDF copies the chosen
// pages (with everything they use) into a new document, written to memory.
// One source is opened once for any number of copies, so a file holding
// several invoices is parsed once however many parts it gives.
// Not thread-safe: one PageCopier per thread.
#ifndef TALLYBOX_PDF_PAGE_COPY_H_
#define TALLYBOX_PDF_PAGE_COPY_H_

#include <cstddef>
#include <memory>
#include <string>

#include "core/result.h"

namespace tallybox::pdf {

class PageCopier {
 public:
  // Opens the PDF at `path` (UTF-8) with the empty password. The file is
  // read whole and closed before this returns, so it may be moved or
  // deleted while the copier lives. Fails with "cannot read PDF: <path>:
  // <why>" for a file that cannot be read, is larger than kMaxBytes, or
  // that QPDF cannot open. Never throws.
  static core::Result<std::unique_ptr<PageCopier>> open(const std::string& path);

  // Far above any file of invoices; a larger one is not copied from.
  static constexpr size_t kMaxBytes = size_t{256} << 20;

  ~PageCopier();
  PageCopier(const PageCopier&) = delete;
  PageCopier& operator=(const PageCopier&) = delete;

  // The number of pages of the source.
  size_t pageCount() const;

  // A new PDF holding pages [first, first + count) of the source (0-based),
  // in order, as its bytes. Fails with "cannot copy pages of <path>: <why>"
  // when the range runs past the last page or QPDF fails (damage met while
  // copying). Never throws.
  core::Result<std::string> copyPages(size_t first, size_t count);

 private:
  struct Rep;
  explicit PageCopier(std::unique_ptr<Rep> rep);
  std::unique_ptr<Rep> rep_;
};

}  // namespace tallybox::pdf

#endif  // TALLYBOX_PDF_PAGE_COPY_H_
