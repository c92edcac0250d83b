// The month's reimbursement pack: one PDF to print and hand in. A cover
// (the month, the number of invoices, the grand total, totals by category
// and a table of the invoices) in Chinese or English, set in the standard
// CJK font every viewer supplies; then every invoice's pages as they are,
// each page a form XObject (no re-rendering, text stays selectable), scaled
// in proportion to fit half a portrait A4 sheet, two halves to a sheet with
// a dashed cut line between. Pictures (photos, scans) are placed alike;
// OFD and XML invoices are only listed, to be printed from an OFD reader.
// The file carries a mark of its own (pack_mark.h).
#ifndef TALLYBOX_PACK_PRINT_PACK_H_
#define TALLYBOX_PACK_PRINT_PACK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tallybox::pack {

struct PackInvoice {
  std::string Date;  // YYYY-MM-DD
  std::string Seller;
  std::string Number;
  int64_t Cents = 0;  // the total, in fen
  std::string Category;
  std::string Path;  // the file to print: a PDF or a picture (UTF-8)
  // Wants a person's look ("待核对 / Check" in its row).
  bool Check = false;
  // An OFD or XML invoice: listed on the cover, its file not opened.
  bool FromOFDReader = false;
};

struct PackRequest {
  std::string Month;  // YYYY-MM
  bool English = false;
  std::vector<PackInvoice> Invoices;  // in the order of the cover's table
};

struct PackOutcome {
  size_t CoverPages = 0;
  size_t Sheets = 0;
  size_t Halves = 0;  // invoice pages placed
  // "<file name>: <why>" for each invoice whose file could not be placed
  // (damaged, locked by a password, a picture type without a reader); its
  // row on the cover says so.
  std::vector<std::string> NotPlaced;
};

// Called on the writer's thread as the invoices are placed (`done` of
// `total`) and once more, with done == total, before the file is written.
using PackProgress = std::function<void(size_t done, size_t total)>;

// Writes the pack of `request` to `path` (UTF-8), replacing a file there
// whole (platform/replace_file.h): a failure or a kill at any moment leaves
// the old file or none, never a part. An invoice file that cannot be
// placed is noted, not fatal. Fails, with `path` untouched, when the files
// of the month together exceed kMaxPackBytes, when QPDF cannot write the
// document, or when the file cannot be replaced ("<step>: <file>: <why>").
// Takes no lock; blocks for the reading and the disk flush.
core::Result<PackOutcome> writePack(const PackRequest& request, const std::string& path,
                                    const PackProgress& progress = {});

// The most bytes of invoice files one pack takes: the pack is built in
// memory, which then holds about twice as much.
inline constexpr uint64_t kMaxPackBytes = uint64_t{512} << 20;

}  // namespace tallybox::pack

#endif  // TALLYBOX_PACK_PRINT_PACK_H_
