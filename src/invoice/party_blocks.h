// The buyer's and the seller's names as a VAT invoice prints them in its
// labelled party blocks: older layouts stack a buyer block (购买方 down its
// left edge) above a seller block (销售方), each opening with a `名称:` line;
// the fully digital layout sets a 购买方信息 and a 销售方信息 block side by
// side, so both `名称：` labels share a line. Read from the text in reading
// order (lines top to bottom, one space between separated runs).
#ifndef TALLYBOX_INVOICE_PARTY_BLOCKS_H_
#define TALLYBOX_INVOICE_PARTY_BLOCKS_H_

#include <string>
#include <string_view>

namespace tallybox::invoice {

struct PartyNames {
  std::string buyer;   // empty: no buyer block, or its name is blank
  std::string seller;  // empty: no seller block, or its name is blank
};

// The names found in the party blocks of `text` (UTF-8, lines split by LF,
// CR ignored). A name label is 名称 (spaces allowed between the characters
// and before the colon) followed by an ASCII or full-width colon, standing
// on its own or glued to a party marker (销售方名称：); labels glued to other
// words (项目名称：, 代开企业名称：) are not party labels. The seller's label
// is the first one marked as the seller's (销售方, 销售方信息, or a lone 销 /
// 售 of a vertical marker just before it); failing a marker, the second name
// label when the text mentions 销 at all and that label is not marked as the
// buyer's. The buyer's is the first one marked as the buyer's, else the
// first label before the seller's. A name is its value up to the next space
// or glued label. The seller's is extended by its continuation on the next
// line when a long name wraps in its box, and a name that lacks an
// organisation's ending (公司, 店, 社, 站, ...) by the words behind it on its
// line, across gaps a producer left inside it, or else by the next line,
// when they give it one. Never fails; pure.
PartyNames readPartyNames(std::string_view text);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_PARTY_BLOCKS_H_
