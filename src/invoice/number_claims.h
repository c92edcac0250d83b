// An invoice number between the duplicate gate and its ledger row. The gate
// claims a new number (SeenNos and its twin record) before the file is
// moved; a move that fails gives the claim back, so the invoice is filed at
// its next attempt instead of being taken for its own duplicate; the queued
// row settles it. The ledger check passes over numbers still being filed,
// whose files may be in the archive before their rows are queued.
//
// Guarded by state.mu, like SeenNos.
#ifndef TALLYBOX_INVOICE_NUMBER_CLAIMS_H_
#define TALLYBOX_INVOICE_NUMBER_CLAIMS_H_

#include <set>
#include <string>
#include <string_view>

#include "core/state.h"
#include "invoice/twins.h"

namespace tallybox::invoice {

// Records `number` in SeenNos, as archived at `place` in the format
// `extension` (twins.h), and as being filed.
void claimNumberLocked(const std::string& number, const TwinPlace& place,
                       std::string_view extension) REQUIRES(core::state.mu);

// Gives back the claim on `number` of a move that failed: the number leaves
// SeenNos and the twin records. Takes state.mu.
void releaseNumber(const std::string& number) EXCLUDES(core::state.mu);

// The claim's ledger row is queued: `number` stays archived. Takes state.mu.
void settleNumber(const std::string& number) EXCLUDES(core::state.mu);

// The numbers claimed and neither settled nor released. Takes state.mu.
std::set<std::string> numbersBeingFiled() EXCLUDES(core::state.mu);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_NUMBER_CLAIMS_H_
