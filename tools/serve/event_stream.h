// The live page's event streams: a bounded number of slots, each one page's stream of scene
// changes, state patches and heartbeats. One thread writes to every stream at each frame (the
// connections' own threads only wait for their stream's end), and writes to a page only what its
// connection has room for, so that no page holds the others back. A page that does not keep up
// loses its slot: when what was written to it a while ago (`behind`) is still not taken in by its
// side of the connection its stream ends, and when every slot is taken a new page takes the slot
// of the one furthest behind. A page refused a slot is told when to try again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/serve/live_panel.h"

namespace pp {

struct StreamLimits {
  int slots = 256;
  std::chrono::milliseconds behind{5000};     // the longest a page may leave written bytes untaken
  std::chrono::milliseconds heartbeat{1000};  // said when nothing else is
};

class EventStreams {
 public:
  class Slot;
  // Writes bytes to the page, false when the connection is gone.
  using Write = std::function<bool(std::string_view bytes)>;

  EventStreams(LivePanel& panel, StreamLimits limits = {});
  ~EventStreams();  // stops the writing thread; streams still served end

  // A slot for a page whose connection is `socket` (-1: none to look at), or null when every slot
  // is taken by pages that keep up.
  std::shared_ptr<Slot> open(int socket);
  // Serves the slot's stream through `write` until it ends (the connection is gone, the page fell
  // behind or lost its slot, the panel or these streams stop), then closes the slot. The writing
  // thread does the writing; the caller's thread waits.
  void serve(const std::shared_ptr<Slot>& slot, const Write& write);
  // Writes to the slot what its page has not seen, waiting up to `wait` for something (a heartbeat
  // when nothing comes); false when the stream ends. The writing thread's step for one slot.
  bool pump(Slot& slot, const Write& write, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  void close(const std::shared_ptr<Slot>& slot);
  void stop();

  int open_count() const;
  // Streams ended so far because their page did not keep up, or to make room for another.
  uint64_t dropped() const { return dropped_; }
  const StreamLimits& limits() const { return limits_; }

 private:
  void run();
  bool behind(Slot& slot);  // needs mutex_

  LivePanel& panel_;
  const StreamLimits limits_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Slot>> slots_;
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> stopping_{false};
  std::thread writer_;  // started with the first stream served
  std::once_flag writer_started_;
};

}  // namespace pp
