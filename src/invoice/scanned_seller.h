// The seller of an invoice read by OCR. The party blocks' 名称 labels are
// two characters wide and are often what OCR breaks (名 Rm :, ae 称 :, a
// semicolon for the colon, the block's marker lost); they are mended before
// the blocks are read, and receipts that name the seller behind a label of
// their own (销货单位名称, 收款单位) are read by it.
#ifndef TALLYBOX_INVOICE_SCANNED_SELLER_H_
#define TALLYBOX_INVOICE_SCANNED_SELLER_H_

#include <string>
#include <string_view>
#include <vector>

#include "invoice/scanned_reading.h"

namespace tallybox::invoice {

// `line` (of splitOCRLines) with each broken name label made 名称: a 称
// before a colon (ASCII or full-width, or a semicolon or bar OCR read for
// one) that lacks its 名 gets it, in place of a word of one or two letters
// OCR made of it; a 名 before a colon with 称 misread (one ideograph, or
// a word of one or two letters) or dropped gets it back; a spread 名 称
// straight before its value gets its lost colon; a label glued behind a
// stray mark is set apart by a blank, and a name's first character that
// OCR set apart is joined to the rest. A 名 glued behind an ideograph that
// marks no party (姓名, 项目名称) is left alone. Pure.
std::u32string mendNameLabels(std::u32string_view line);

struct ScannedSeller {
  std::string name;  // empty when reading is kNone
  Reading reading = Reading::kNone;
};

// The seller of the OCR lines `lines` (splitOCRLines): the name in the
// seller's labelled block (readPartyNames over the lines with their labels
// mended, and an unmarked label marked as the seller's when a line of
// only 销 售 方 stands right above it or when it stands below the 价税合计
// line, where every layout has the seller's block and none the buyer's);
// else the value behind 销售方名称, 销货单位名称, 销售单位名称,
// 收款单位名称 or 收款单位 and a colon; else the last company-like name
// (lastCompanyName) not behind a buyer's mark on its line. A name loses the
// stray marks OCR puts between its characters (| ; quotes) and must hold
// two ideographs. Clean when its line was read as printed and it has an
// organisation's ending (isOrganisationName); repaired otherwise. Pure.
ScannedSeller readScannedSeller(const std::vector<std::u32string>& lines);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_SCANNED_SELLER_H_
