#include <string>

#include <httplib.h>

#include "control/handlers.h"
#include "control/polled_answer.h"
#include "core/status_document.h"

namespace tallybox::control {

void writeStateJSON(httplib::Response& w) {
  answerShared(w, core::currentStatusDocument().text, "application/json");
}

void handleStatus(const httplib::Request& r, httplib::Response& w) {
  const core::StatusSnapshot doc = core::currentStatusDocument();
  answerPolled(r, w, entityTag(std::string("s").append(std::to_string(doc.version))), doc.text,
               "application/json");
}

}  // namespace tallybox::control
