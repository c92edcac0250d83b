// The archive as it lies on disk, read back from its names: month folders
// (YYYY-MM) at the archive root, category folders in them, and invoices
// named DATE_SELLER_AMOUNT_NUMBER.ext. What the registry rebuild, the
// ledger check and the month's print pack know of the archive. Reads only
// the file system and takes no lock; thread-safe.
#ifndef TALLYBOX_INVOICE_ARCHIVE_LISTING_H_
#define TALLYBOX_INVOICE_ARCHIVE_LISTING_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "invoice/recognition.h"

namespace tallybox::invoice {

// The pieces of an archive name, views into the name.
struct ArchiveName {
  std::string_view stem;  // the name without its extension
  std::string_view date;
  std::string_view seller;  // may hold underscores
  std::string_view amount;
  std::string_view number;
  std::string_view extension;  // ".pdf", ".ofd" or ".xml"
};

// Splits `name` at its first and last two underscores. Nothing for a name
// without one of the three extensions, in lower case exactly, for fewer
// than four pieces, or for a number shorter than 8 bytes: no archive name.
std::optional<ArchiveName> splitArchiveName(std::string_view name);

// True for "YYYY-MM": four digits, "-", two digits.
bool isMonthName(std::string_view name);

// The entries of `folder` with whether each is a folder (links are not);
// nothing for a folder that cannot be listed.
std::vector<std::pair<std::filesystem::path, bool>> listEntries(
    const std::filesystem::path& folder);

// Fills `info` from the archive name `name` of a file in the folder
// `category` of `month`: number, date, seller, amount (0 when the piece is
// no number), month, category and FileName. False, `info` untouched, when
// `name` is no archive name.
bool parseArchiveName(const std::string& name, const std::string& month,
                      const std::string& category, InvoiceInfo* info);

// The invoices of every month folder of `outputDir`
// (root/YYYY-MM/category/archive name), by month. Format twins, one
// number in several formats, are one invoice whose FileName and TargetPath
// name the PDF where there is one, then the OFD. Files at the root or in
// the month folders themselves (ledgers, print packs) are not invoices.
std::map<std::string, std::vector<InvoiceInfo>> archivedInvoices(const std::string& outputDir);

// The invoices of the one month folder `month` as archivedInvoices lists
// them, ordered by date, then number; empty when there is no such folder.
std::vector<InvoiceInfo> monthInvoices(const std::string& outputDir, const std::string& month);

// The months of `outputDir` with at least one archived invoice, newest
// first.
std::vector<std::string> archiveMonths(const std::string& outputDir);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_ARCHIVE_LISTING_H_
