// Format twins: one invoice delivered as PDF, OFD and XML is archived once,
// its other formats filed beside the first under the same name stem. This
// keeps, per archived number, where its files lie and which formats are
// there.
//
// The records are guarded by state.mu, like SeenNos, and live as long as
// the process; a record goes only with a claim given back after a failed
// move.
#ifndef TALLYBOX_INVOICE_TWINS_H_
#define TALLYBOX_INVOICE_TWINS_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"

namespace tallybox::invoice {

struct TwinPlace {
  std::string folder;  // the archive folder of the number's files
  std::string stem;    // DATE_SELLER_AMOUNT_NUMBER, without extension
};

// Records that `number` is now archived at `place` in the format
// `extension` (".pdf", ".ofd", ".xml"). `replace` drops what was known of
// the number before (a number passing the duplicate gate afresh); without
// it the format is added to those known at that place, and a number found
// at another place (an archive root pointed elsewhere, files moved by
// hand) is known at the new place from then on.
void noteArchivedLocked(const std::string& number, const TwinPlace& place,
                        std::string_view extension, bool replace) REQUIRES(core::state.mu);

// For a file of an archived `number` in the format `extension`: the place
// to file it beside its twin, when the number is archived in other formats
// only; the format is then noted as archived. Nothing when the number is
// unknown here or already archived in this format (a duplicate).
std::optional<TwinPlace> claimTwinLocked(const std::string& number, std::string_view extension)
    REQUIRES(core::state.mu);

// Forgets what is known of `number` (its claim at the duplicate gate was
// given back).
void forgetArchivedLocked(const std::string& number) REQUIRES(core::state.mu);

// Takes back a claimTwinLocked of `extension` whose move failed.
void unclaimTwinLocked(const std::string& number, std::string_view extension)
    REQUIRES(core::state.mu);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_TWINS_H_
