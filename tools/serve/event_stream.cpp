#include "tools/serve/event_stream.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <string>

namespace pp {

namespace {
using Clock = std::chrono::steady_clock;
}

class EventStreams::Slot {
 public:
  explicit Slot(int socket) : socket_(socket) {
    int size = 0;
    socklen_t length = sizeof size;
    if (socket_ >= 0 && ::getsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0) send_buffer_ = size;
  }

  // Bytes written and not yet taken in by the page's side: in the socket's queue, unsent or
  // unacknowledged. Zero when there is no socket to ask.
  uint64_t untaken() const {
    int queued = 0;
    if (socket_ < 0 || ::ioctl(socket_, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<uint64_t>(queued);
  }
  // Whether `bytes` more fit in the connection's queue at once (a write would not wait).
  bool has_room(size_t bytes) const {
    return send_buffer_ <= 0 || untaken() + bytes <= static_cast<uint64_t>(send_buffer_) / 2;
  }

  void wrote(size_t bytes) {
    written_ += bytes;
    last_write = Clock::now();
    if (marks_.empty() || last_write - marks_.back().first > std::chrono::milliseconds(100))
      marks_.emplace_back(last_write, written_);
    else
      marks_.back().second = written_;
  }

  // Since when bytes written have waited to be taken in; now when none wait. A mark's time is that
  // of the first write it counts, so this errs early by up to a mark's span.
  Clock::time_point waiting_since(Clock::time_point now) {
    const uint64_t taken = written_ - std::min<uint64_t>(written_, untaken());
    while (!marks_.empty() && marks_.front().second <= taken) marks_.pop_front();
    return marks_.empty() ? now : marks_.front().first;
  }

  StreamCursor cursor;
  Clock::time_point last_write = Clock::now();
  std::atomic<bool> ended{false};  // evicted, behind, or its connection gone

  // The stream's writer while serve() runs, under `mutex`; `changed` tells serve() it ended.
  std::mutex mutex;
  std::condition_variable changed;
  const Write* write = nullptr;

 private:
  const int socket_;
  int send_buffer_ = 0;
  uint64_t written_ = 0;
  std::deque<std::pair<Clock::time_point, uint64_t>> marks_;  // (when, bytes written by then)
};

EventStreams::EventStreams(LivePanel& panel, StreamLimits limits) : panel_(panel), limits_(limits) {}

EventStreams::~EventStreams() { stop(); }

void EventStreams::stop() {
  stopping_ = true;
  if (writer_.joinable()) writer_.join();
  std::lock_guard lock(mutex_);
  for (auto& s : slots_) {
    s->ended = true;
    s->changed.notify_all();
  }
}

std::shared_ptr<EventStreams::Slot> EventStreams::open(int socket) {
  std::lock_guard lock(mutex_);
  if (static_cast<int>(slots_.size()) >= limits_.slots) {
    // The page furthest behind gives up its slot, when it has left bytes untaken for a second.
    const Clock::time_point now = Clock::now();
    std::shared_ptr<Slot>* furthest = nullptr;
    Clock::time_point oldest = now - std::chrono::seconds(1);
    for (auto& s : slots_) {
      if (s->ended) continue;
      if (const Clock::time_point since = s->waiting_since(now); since <= oldest) oldest = since, furthest = &s;
    }
    if (!furthest) return nullptr;
    // Told without its lock, which the writing thread may hold while it takes this one: serve()
    // looks again within half a second anyway.
    (*furthest)->ended = true;
    ++dropped_;
    (*furthest)->changed.notify_all();
    slots_.erase(slots_.begin() + (furthest - slots_.data()));
  }
  slots_.push_back(std::make_shared<Slot>(socket));
  return slots_.back();
}

void EventStreams::close(const std::shared_ptr<Slot>& slot) {
  std::lock_guard lock(mutex_);
  std::erase(slots_, slot);
}

int EventStreams::open_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(slots_.size());
}

bool EventStreams::behind(Slot& slot) {
  if (slot.waiting_since(Clock::now()) >= Clock::now() - limits_.behind) return false;
  slot.ended = true;
  ++dropped_;
  return true;
}

bool EventStreams::pump(Slot& slot, const Write& write, std::chrono::milliseconds wait) {
  if (slot.ended || stopping_ || panel_.stopping()) return false;
  {
    std::lock_guard lock(mutex_);
    if (behind(slot)) return false;
  }
  // Nothing is taken from the panel for a page whose queue is full: it takes up later where it
  // stands, or the whole scene and state when it fell too far behind.
  if (!slot.has_room(4096)) return true;
  StreamCursor cursor = slot.cursor;
  const auto events = panel_.next_events(cursor, wait);
  if (slot.ended) return false;
  std::string text;
  if (events.empty()) {
    if (panel_.stopping()) return false;
    if (Clock::now() - slot.last_write < limits_.heartbeat) return true;
    text = "event: beat\ndata: " + panel_.heartbeat() + "\n\n";
  }
  for (const StreamEvent& e : events) {
    text += "event: ";
    text += e.name;
    text += "\ndata: ";
    text += e.data;
    text += "\n\n";
  }
  if (!slot.has_room(text.size())) return true;
  if (!write(text)) return false;
  slot.cursor = cursor;
  std::lock_guard lock(mutex_);
  slot.wrote(text.size());
  return true;
}

void EventStreams::serve(const std::shared_ptr<Slot>& slot, const Write& write) {
  std::call_once(writer_started_, [this] { writer_ = std::thread([this] { run(); }); });
  {
    std::unique_lock lock(slot->mutex);
    slot->write = &write;
    while (!slot->ended && !stopping_ && !panel_.stopping())
      slot->changed.wait_for(lock, std::chrono::milliseconds(500));
    slot->write = nullptr;
  }
  close(slot);
}

// At each change of the panel, and at least every tenth of a heartbeat, every stream is written
// what it has not seen.
void EventStreams::run() {
  StreamCursor seen;
  while (!stopping_ && !panel_.stopping()) {
    (void)panel_.next_events(seen, limits_.heartbeat / 10);
    std::vector<std::shared_ptr<Slot>> serving;
    {
      std::lock_guard lock(mutex_);
      serving = slots_;
    }
    for (const auto& slot : serving) {
      std::lock_guard lock(slot->mutex);
      if (!slot->write || slot->ended) continue;
      if (!pump(*slot, *slot->write)) {
        slot->ended = true;
        slot->changed.notify_all();
      }
    }
  }
}

}  // namespace pp
