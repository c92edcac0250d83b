// The spending category of an invoice. A VAT invoice states what it sold in
// its item lines, each opening with the tax classification's short name
// between asterisks (*餐饮服务*餐费, *汽油*92号车用汽油); those decide. A
// text without item lines (a railway ticket, a foreign invoice) is sorted
// by keywords anywhere in it.
#ifndef TALLYBOX_INVOICE_CATEGORY_H_
#define TALLYBOX_INVOICE_CATEGORY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallybox::invoice {

enum class Category { kDining, kTransport, kHotel, kCloudIT, kGeneralOffice };

// The folder and ledger label of `c`: English ("Dining") or Chinese
// ("餐饮招待").
std::string_view categoryLabel(Category c, bool english);

// One item line: the short name between its asterisks and the item's name
// behind them, up to the next item or the end of its line, blanks removed
// (so it may run on into the line's amounts).
struct ItemLine {
  std::string shortName;  // 餐饮服务
  std::string name;       // 餐费
};

// The item lines of `text` (UTF-8, lines split by LF, CR and blanks
// ignored), in text order. A short name is 1 to 16 Han characters between
// ASCII or full-width asterisks, so cipher blocks and *** placeholders are
// none. The first 10000 items only: more than any invoice lists. Pure.
std::vector<ItemLine> readItemLines(std::string_view text);

// The category of one item line: the row of the short-name table for its
// short name (and, for a short name that says little alone, a word of its
// name); without one, the keywords of keywordCategory over the line's short
// name and name, General-Office when none is there. Pure.
Category itemCategory(const ItemLine& item);

// The category the keywords found anywhere in `compact` (a text without
// blanks) point to, tested in the order dining, transport, hotel,
// communication; General-Office when none is there. Pure.
Category keywordCategory(std::string_view compact);

// The category of a document's item lines in `text`: the one most of them
// have, a tie going to the category of the earliest of the tied lines;
// nothing when `text` has no item line. Lines are counted, not weighed by
// amount: a document's lines nearly always agree, and an amount is not on
// its item's line in every reading of a page. Pure.
std::optional<Category> itemLinesCategory(std::string_view text);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_CATEGORY_H_
