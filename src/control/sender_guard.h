// Who may talk to the control API. The page is the only client, served from
// this very listener, so a request must name our listener in its Host header
// (against DNS rebinding) and may carry no Origin but our own (against
// cross-site posts from other pages open in the browser).
#ifndef TALLYBOX_CONTROL_SENDER_GUARD_H_
#define TALLYBOX_CONTROL_SENDER_GUARD_H_

#include <string_view>

namespace tallybox::control {

// True when the request may be served: `host` is 127.0.0.1:PORT or
// localhost:PORT, and `origin` is absent or http:// followed by one of those.
bool senderAllowed(int port, std::string_view host, bool hasOrigin, std::string_view origin);

}  // namespace tallybox::control

#endif  // TALLYBOX_CONTROL_SENDER_GUARD_H_
