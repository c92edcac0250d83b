// Placeholder until the monitoring and scan handlers land.
#include <httplib.h>

#include "control/handlers.h"

namespace tallybox::control {

void handleStart(const httplib::Request&, httplib::Response& w) { writeStateJSON(w); }
void handleStop(const httplib::Request&, httplib::Response& w) { writeStateJSON(w); }
void handleScan(const httplib::Request&, httplib::Response& w) { writeStateJSON(w); }

}  // namespace tallybox::control
