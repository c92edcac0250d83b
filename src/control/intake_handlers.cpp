// The monitoring and scan routes: decode, hand over to intake, answer with
// the status document on every path.
#include <httplib.h>

#include "control/handlers.h"
#include "control/request.h"
#include "intake/monitor.h"
#include "intake/scan.h"

namespace tallybox::control {

void handleStart(const httplib::Request& r, httplib::Response& w) {
  auto fields = decodeFields(r.body, {"watchDir", "outputDir", "lang"});
  intake::startMonitoring(
      intake::StartRequest{std::move(fields["watchDir"]), std::move(fields["outputDir"]),
                           std::move(fields["lang"]), decodeFlag(r.body, "includeSubfolders")});
  writeStateJSON(w);
}

void handleStop(const httplib::Request& /*r*/, httplib::Response& w) {
  intake::stopMonitoring();
  writeStateJSON(w);
}

void handleScan(const httplib::Request& r, httplib::Response& w) {
  intake::scanWatchFolder(decodeFlag(r.body, "includeSubfolders"));
  writeStateJSON(w);
}

}  // namespace tallybox::control
