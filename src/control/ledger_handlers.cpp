// handleLedgerCheck and handleLedgerAdd: what the last check of the ledgers
// against the archive found, and the user's word to add the missing rows.
// Both answer a small document of their own, {"missing":N,"checking":B}
// (B: a check or an addition is under way), so the status document stays as
// it is.
#include <memory>
#include <string>

#include <httplib.h>

#include "control/handlers.h"
#include "control/polled_answer.h"
#include "invoice/ledger_check.h"

namespace tallybox::control {
namespace {

std::string ledgerCheckJSON(size_t missing, bool checking) {
  return "{\"missing\":" + std::to_string(missing) +
         ",\"checking\":" + (checking ? "true" : "false") + "}\n";
}

void writeLedgerCheckJSON(httplib::Response& w) {
  w.status = 200;
  w.set_content(ledgerCheckJSON(invoice::missingLedgerRows(), invoice::archiveCheckRunning()),
                "application/json");
}

}  // namespace

void handleLedgerCheck(const httplib::Request& r, httplib::Response& w) {
  const size_t missing = invoice::missingLedgerRows();
  const bool checking = invoice::archiveCheckRunning();
  // The two values are the whole answer, so they are its version too.
  const std::string tag =
      entityTag(std::string("l").append(std::to_string(missing)).append(checking ? "-1" : "-0"));
  answerPolled(r, w, tag, std::make_shared<const std::string>(ledgerCheckJSON(missing, checking)),
               "application/json");
}

void handleLedgerAdd(const httplib::Request& /*r*/, httplib::Response& w) {
  invoice::startAddMissingLedgerRows();
  writeLedgerCheckJSON(w);
}

}  // namespace tallybox::control
