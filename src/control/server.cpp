#include "control/server.h"

#include <cstdint>
#include <string_view>

#include <httplib.h>

#include "control/handlers.h"
#include "control/path_clean.h"
#include "control/sender_guard.h"
#include "platform/runtime_files.h"

namespace tallybox::control {

extern const std::string_view indexHTML;

namespace {

using Handler = void (*)(const httplib::Request&, httplib::Response&);

// Whether a route may change anything: such routes answer POST only. Any
// page the user visits can make the browser send a GET here (an image's
// address) with no Origin header; a cross-origin POST always carries one,
// which the sender guard refuses.
enum class Acts { kReads, kChanges };

struct Route {
  std::string_view path;
  Handler handler;
  Acts acts;
};

// The API routes match their exact path; every other path is the page.
constexpr Route kRoutes[] = {
    {"/api/status", &handleStatus, Acts::kReads},
    {"/api/lang", &handleLang, Acts::kChanges},
    {"/api/start", &handleStart, Acts::kChanges},
    {"/api/stop", &handleStop, Acts::kChanges},
    {"/api/scan", &handleScan, Acts::kChanges},
    {"/api/clear", &handleClear, Acts::kChanges},
    {"/api/open", &handleOpen, Acts::kChanges},
    {"/api/invoices", &handleInvoices, Acts::kReads},
    {"/api/ledger-check", &handleLedgerCheck, Acts::kReads},
    {"/api/ledger-check/add", &handleLedgerAdd, Acts::kChanges},
    {"/api/pack", &handlePack, Acts::kChanges},
    {"/api/pack/progress", &handlePackProgress, Acts::kReads},
    {"/api/pack/months", &handlePackMonths, Acts::kReads},
    {"/api/pack/file", &handlePackFile, Acts::kReads},
};

void handlePage(const httplib::Request& /*r*/, httplib::Response& w) {
  w.status = 200;
  w.set_content(indexHTML.data(), indexHTML.size(), "text/html; charset=utf-8");
}

void dispatch(const httplib::Request& r, httplib::Response& w) {
  for (const Route& route : kRoutes) {
    if (r.path != route.path) continue;
    if (route.acts == Acts::kChanges && r.method != "POST") {
      w.status = 405;
      w.set_header("Allow", "POST");
      return;
    }
    return route.handler(r, w);
  }
  handlePage(r, w);
}

// Connections are long-lived (the page polls on keep-alive connections), so
// the pool must outnumber the few a browser keeps open to one host.
constexpr size_t kWorkerThreads = 32;
// Request bodies are tiny JSON objects; anything past this is refused
// rather than buffered in memory.
constexpr size_t kMaxBodyBytes = 1 << 20;
// Generous enough that an idle page is never cut off.
constexpr time_t kIdleSeconds = 600;

}  // namespace

struct Server::Rep {
  httplib::Server http;
  int port = 0;
};

Server::Server() : rep_(std::make_unique<Rep>()) {
  httplib::Server& http = rep_->http;
  // httplib takes ownership of the queue it is handed.
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  http.set_keep_alive_max_count(1u << 20);
  http.set_keep_alive_timeout(kIdleSeconds);
  http.set_read_timeout(kIdleSeconds, 0);
  http.set_write_timeout(kIdleSeconds, 0);
  http.set_payload_max_length(kMaxBodyBytes);
  http.set_socket_options(
      [](socket_t sock) { platform::setExclusiveListenerOptions(static_cast<uintptr_t>(sock)); });

  http.set_pre_routing_handler([this](const httplib::Request& r, httplib::Response& w) {
    const bool hasOrigin = r.has_header("Origin");
    if (!senderAllowed(rep_->port, r.get_header_value("Host"), hasOrigin,
                       r.get_header_value("Origin"))) {
      w.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string clean = cleanURLPath(r.path);
    if (clean != r.path) {
      w.status = 301;
      w.set_header("Location", encodeURLPath(clean));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto route = [](const httplib::Request& r, httplib::Response& w) { dispatch(r, w); };
  http.Get(".*", route);
  http.Post(".*", route);
  http.Put(".*", route);
  http.Patch(".*", route);
  http.Delete(".*", route);
  http.Options(".*", route);

  // A backstop: a handler that throws still answers with the status document.
  http.set_exception_handler([](const httplib::Request&, httplib::Response& w, std::exception_ptr) {
    try {
      writeStateJSON(w);
    } catch (...) {
      w.status = 500;
    }
  });
}

Server::~Server() = default;

core::Result<int> Server::bindLoopback(int preferredPort) {
  int port = 0;
  if (preferredPort > 0 && rep_->http.bind_to_port("127.0.0.1", preferredPort)) {
    port = preferredPort;
  } else {
    port = rep_->http.bind_to_any_port("127.0.0.1");
  }
  if (port <= 0) return core::Result<int>::Error("listen tcp 127.0.0.1:0: cannot bind a listener");
  rep_->port = port;
  return port;
}

void Server::serve() { rep_->http.listen_after_bind(); }

void Server::stop() { rep_->http.stop(); }

}  // namespace tallybox::control
