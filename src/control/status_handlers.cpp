#include <mutex>

#include <httplib.h>

#include "control/handlers.h"
#include "core/state.h"
#include "core/status_document.h"

namespace tallybox::control {

void writeStateJSON(httplib::Response& w) {
  core::MutexLock lock(core::state.mu);
  w.status = 200;
  w.set_content(core::statusDocumentLocked(), "application/json");
}

void handleStatus(const httplib::Request& /*r*/, httplib::Response& w) { writeStateJSON(w); }

}  // namespace tallybox::control
