// The cover of a reimbursement pack: the month, the number of invoices,
// the grand total, the totals by category and the table of the invoices,
// laid out on as many A4 pages as the table needs, each with the table's
// header again and a page number. Text is set in the CJK font of
// cjk_text.h under the resource name /F1. Pure; thread-safe.
#ifndef TALLYBOX_PACK_COVER_H_
#define TALLYBOX_PACK_COVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pack/print_pack.h"

namespace tallybox::pack {

// Portrait A4 in points: the size of every page of the pack.
inline constexpr double kA4Width = 595.276;
inline constexpr double kA4Height = 841.89;

// `v` as a number in a content stream: two decimals, a full stop, in any
// locale.
std::string pdfNumber(double v);

// `cents` as yuan with two decimals, a full stop and no grouping: "-3.05".
std::string formatCents(int64_t cents);

// The content streams of the cover pages, in order, for `request`;
// `notPlaced[i]` marks the row of request.Invoices[i] as not placed
// (missing entries count as placed).
std::vector<std::string> coverPages(const PackRequest& request, const std::vector<bool>& notPlaced);

}  // namespace tallybox::pack

#endif  // TALLYBOX_PACK_COVER_H_
