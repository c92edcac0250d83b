// The status document: one consistent JSON snapshot of `state`, compact, eleven
// members in the record's order, followed by one line feed.
#ifndef TALLYBOX_CORE_STATUS_DOCUMENT_H_
#define TALLYBOX_CORE_STATUS_DOCUMENT_H_

#include <string>

#include "core/state.h"

namespace tallybox::core {

// Builds the document. Requires state.mu held, for the snapshot's
// consistency.
std::string statusDocumentLocked() REQUIRES(state.mu);

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_STATUS_DOCUMENT_H_
