// The invoices this run has archived, newest kept, for the page's table:
// what was filed, where, and which fields want a person's look because
// they hold a default or the invoice's QR code argued with the text. A
// plain value; the one list lives in `state` under its mutex.
#ifndef TALLYBOX_CORE_ARCHIVED_INVOICES_H_
#define TALLYBOX_CORE_ARCHIVED_INVOICES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tallybox::core {

// The most entries kept; older ones drop out of the list (not the counters).
inline constexpr size_t kMaxArchivedInvoices = 500;

struct ArchivedInvoice {
  uint64_t Seq = 0;  // 1 for the run's first archived invoice, then one up
  std::string Date;
  std::string Seller;
  double Amount = 0;
  std::string Number;
  std::string Category;
  std::string Path;  // the archived file
  // Fields that hold their default: a generated number, today's date, 0
  // yuan, the unknown-seller text.
  bool NumberFellBack = false;
  bool DateFellBack = false;
  bool AmountFellBack = false;
  bool SellerFellBack = false;
  // What the invoice's QR code said: read at all; read and agreeing with
  // every field the text gave; disagreeing (the code's values were filed);
  // the total is only the code's amount before tax.
  bool CodeRead = false;
  bool CodeConfirmed = false;
  bool CodeDisagrees = false;
  bool AmountFromCode = false;
  // A photo's or scan's fields that OCR alone read, with no second reading
  // on the page or in the QR code to confirm them.
  bool NumberFromOCR = false;
  bool DateFromOCR = false;
  bool TotalFromOCR = false;

  bool needsLook() const {
    return NumberFellBack || DateFellBack || AmountFellBack || SellerFellBack || CodeDisagrees ||
           AmountFromCode || NumberFromOCR || DateFromOCR || TotalFromOCR;
  }
};

// Not thread-safe: guarded by state.mu where it is shared.
class ArchivedInvoices {
 public:
  // Appends `entry` with the next sequence number, dropping the oldest
  // beyond kMaxArchivedInvoices.
  void add(ArchivedInvoice entry);

  // The entries with a sequence number above `since`, newest first.
  std::vector<ArchivedInvoice> newerThan(uint64_t since) const;

  // The sequence number of the newest entry; 0 before the first.
  uint64_t lastSeq() const { return lastSeq_; }
  // How many archived invoices of this run want a look, the dropped included.
  uint64_t lookCount() const { return lookCount_; }

 private:
  std::deque<ArchivedInvoice> entries_;  // oldest first
  uint64_t lastSeq_ = 0;
  uint64_t lookCount_ = 0;
};

// The answer of the invoices route: {"run":..., "last":N, "checks":N,
// "invoices":[...]}, compact, strings escaped as in the status document,
// followed by one line feed. `run` tells one process from the next, so a
// page that outlived a restart starts its list afresh.
std::string archivedInvoicesDocument(const std::string& run, uint64_t last, uint64_t checks,
                                     const std::vector<ArchivedInvoice>& invoices);

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_ARCHIVED_INVOICES_H_
