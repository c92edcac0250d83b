// The status document: one consistent JSON snapshot of `state`, compact, eleven
// members in the record's order, followed by one line feed. It is built at
// most once per version of the state and shared, as immutable bytes, by
// every answer until the next change.
#ifndef TALLYBOX_CORE_STATUS_DOCUMENT_H_
#define TALLYBOX_CORE_STATUS_DOCUMENT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/state.h"

namespace tallybox::core {

struct StatusSnapshot {
  uint64_t version = 0;                     // stateVersionLocked() of the state it shows
  std::shared_ptr<const std::string> text;  // never null
};

// Builds the document. Requires state.mu held, for the snapshot's
// consistency.
std::string statusDocumentLocked() REQUIRES_SHARED(state.mu);

// The same, written over `*out` (its memory reused).
void writeStatusDocumentLocked(std::string* out) REQUIRES_SHARED(state.mu);

// The document of the state as it stands and its version. Built only when
// the version moved on since the last call; otherwise the bytes that call
// returned, shared, never copied. A new document is written into the
// memory of an earlier one that no answer holds any more: a document of
// megabytes then lands in pages already in place, not in fresh ones the
// system must hand over one fault at a time. Takes state.mu for reading;
// never call with it held.
StatusSnapshot currentStatusDocument() EXCLUDES(state.mu);

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_STATUS_DOCUMENT_H_
