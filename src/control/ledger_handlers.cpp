// handleLedgerCheck and handleLedgerAdd: what the last check of the ledgers
// against the archive found, and the user's word to add the missing rows.
// Both answer a small document of their own, {"missing":N,"checking":B}
// (B: a check or an addition is under way), so the status document stays as
// it is.
#include <string>

#include <httplib.h>

#include "control/handlers.h"
#include "invoice/ledger_check.h"

namespace tallybox::control {
namespace {

void writeLedgerCheckJSON(httplib::Response& w) {
  w.status = 200;
  const bool checking = invoice::archiveCheckRunning();
  w.set_content("{\"missing\":" + std::to_string(invoice::missingLedgerRows()) +
                    ",\"checking\":" + (checking ? "true" : "false") + "}\n",
                "application/json");
}

}  // namespace

void handleLedgerCheck(const httplib::Request& /*r*/, httplib::Response& w) {
  writeLedgerCheckJSON(w);
}

void handleLedgerAdd(const httplib::Request& /*r*/, httplib::Response& w) {
  invoice::startAddMissingLedgerRows();
  writeLedgerCheckJSON(w);
}

}  // namespace tallybox::control
