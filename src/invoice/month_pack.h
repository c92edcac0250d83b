// The month's reimbursement pack of the archive root in use (pack/
// print_pack.h makes the PDF): the invoices of the month folder, as the
// archive holds them, ordered by date then number, a format twin printed
// from its PDF, OFD and XML invoices listed, "Check" where this run's
// list of archived invoices flags one; the file at the archive root beside
// the ledgers; one pack made at a time, with its progress for the page. A
// pack is never taken for an invoice.
#ifndef TALLYBOX_INVOICE_MONTH_PACK_H_
#define TALLYBOX_INVOICE_MONTH_PACK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"

namespace tallybox::invoice {

// "YYYY-MM_报销打印包.pdf", or "YYYY-MM_Reimbursement_Pack.pdf" in English.
std::string packFileName(std::string_view month, bool english);

// True for a pack's file name in either language, of any month.
bool isPackFileName(std::string_view name);

struct MonthPack {
  bool ok = false;
  // Not ok: whether the request itself was at fault (a month not written
  // YYYY-MM, a month without archived invoices, no archive root set),
  // rather than the making of the file; the reason in both languages.
  bool badRequest = false;
  std::string errorZh;
  std::string errorEn;
  // Ok: the pack's absolute path and language, its invoices (format twins once) and
  // their total in fen, and "<file>: <why>" for each file not placed.
  std::string path;
  bool english = false;  // the language of its cover and name
  size_t invoices = 0;
  int64_t cents = 0;
  std::vector<std::string> notPlaced;
};

// Makes the pack of `month` for the current archive root in the current
// language and logs the outcome. Waits while another pack is being made.
// Takes state.mu briefly (never during file work); never call with it
// held. Blocks for the whole making.
MonthPack makeMonthPack(const std::string& month);

struct PackProgress {
  bool running = false;
  std::string month;  // of the pack being made, or of the last one
  size_t done = 0;    // invoice files placed so far
  size_t total = 0;
};

// The pack being made, or the last one. Takes this module's own lock only.
PackProgress packProgress();

// The months of the current archive root that hold invoices, newest first.
// Takes state.mu briefly; never call with it held.
std::vector<std::string> packMonths();

// For a pipeline run about to read the file at `path`, as it is at `read`:
// true when it is a print pack (pack/pack_mark.h), which is then left where
// it is; the first run to meet that file logs one line saying so. False
// for every other file, which the run reads as usual. Takes state.mu
// briefly, through the log, for a pack only.
bool leaveAloneAsPack(const std::string& path, const platform::FileIdentity& read);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_MONTH_PACK_H_
