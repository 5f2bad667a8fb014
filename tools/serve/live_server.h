// The HTTP side of `panelhost serve`: the page's files, the event stream of frames and state, and
// the requests that act on the panel. Every request is checked: unknown paths 404, malformed JSON
// or values out of range 400 with a message, bodies over a small limit 413.
#pragma once

#include <memory>
#include <string>

#include "host/readers/result.h"
#include "tools/serve/live_panel.h"

namespace httplib {
class Server;
}

namespace pp {

inline constexpr size_t kMaxRequestBody = 4096;
inline constexpr int kMaxEventStreams = 16;

class LiveServer {
 public:
  explicit LiveServer(LivePanel& panel);
  ~LiveServer();

  // Binds to the address and port (0: any free port); returns the port bound.
  Result<int> bind(const std::string& address, int port);
  // Serves until stop() (from another thread or a signal handler's thread).
  void serve();
  void stop();

 private:
  void add_routes();

  LivePanel& panel_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<int> streams_{0};
};

}  // namespace pp
