// Transport peer for the status benchmark: an HTTP server on the same
// library as the program's, answering GET /bytes?n=N with N bytes held in
// memory and handed out as the program hands out its cached status
// document (a content provider over shared bytes). What it costs per byte
// is what moving the bytes costs, with no work of ours in it. Built by
// bench/run_all.py on demand:
//   g++ -O2 -std=c++20 bench/http_peer.cpp $(pkg-config --cflags --libs cpp-httplib)
//   http_peer        (prints the port it listens on, then serves until killed)
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

int main() {
  httplib::Server http;
  std::mutex mu;
  std::map<size_t, std::shared_ptr<const std::string>> bodies;
  http.Get("/bytes", [&](const httplib::Request& r, httplib::Response& w) {
    const size_t size = std::strtoull(r.get_param_value("n").c_str(), nullptr, 10);
    std::shared_ptr<const std::string> text;
    {
      std::lock_guard<std::mutex> lock(mu);
      std::shared_ptr<const std::string>& slot = bodies[size];
      if (!slot) slot = std::make_shared<const std::string>(size, 'x');
      text = slot;
    }
    w.set_content_provider(size, "application/json",
                           [text](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(text->data() + offset, length);
                           });
  });
  const int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  http.listen_after_bind();
  return 0;
}
