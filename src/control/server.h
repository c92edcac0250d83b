// The loopback HTTP server: the route table, the sender guard and path
// cleaning on cpp-httplib. Serving runs on the caller's thread; each
// connection is served on a worker of its own.
#ifndef TALLYBOX_CONTROL_SERVER_H_
#define TALLYBOX_CONTROL_SERVER_H_

#include <memory>
#include <string>

#include "core/result.h"

namespace tallybox::control {

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds a listener on 127.0.0.1 at `preferredPort` when that is above 0
  // and free, else at a port the system picks, and returns the port, or an
  // error text when nothing could be bound. A port another listener holds
  // is never shared.
  core::Result<int> bindLoopback(int preferredPort = 0);

  // Serves on the bound listener until it fails; returns then.
  // REQUIRES: bindLoopback() succeeded.
  void serve();

  // Stops serve() from another thread. For tests.
  void stop();

 private:
  struct Rep;
  std::unique_ptr<Rep> rep_;
};

}  // namespace tallybox::control

#endif  // TALLYBOX_CONTROL_SERVER_H_
