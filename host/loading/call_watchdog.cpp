#include "host/loading/call_watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace pp {

namespace {

using Clock = std::chrono::steady_clock;

// What one thread shares with the watchdog. The thread writes `armed` and `limit_ms`, the
// watchdog `expired`; the rest is the watchdog's own.
struct ThreadLimit {
  std::atomic<uint32_t> armed{0};     // the generation of the call in progress; 0: none
  std::atomic<uint32_t> limit_ms{0};  // of that call
  std::atomic<uint32_t> expired{0};   // the generation the watchdog stopped
  pid_t thread = 0;                   // its kernel thread id
  uint32_t next_generation = 0;       // the thread's own count

  uint32_t watched = 0;               // the generation the watchdog times
  Clock::time_point watched_since;
  uint32_t signalled = 0;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

class Watchdog {
 public:
  // Never destroyed: its thread is still waiting when the process's destructors run at exit.
  static Watchdog& instance() {
    static Watchdog* const watchdog = new Watchdog;
    return *watchdog;
  }

  void add(ThreadLimit* t) {
    std::lock_guard lock(mutex_);
    threads_.push_back(t);
  }

  void remove(ThreadLimit* t) {
    std::lock_guard lock(mutex_);
    threads_.erase(std::remove(threads_.begin(), threads_.end(), t), threads_.end());
  }

  // After a call was armed: wakes the watchdog if it sleeps for want of armed calls. The store of
  // `armed` and this load are both sequentially consistent, and so are the watchdog's store of
  // `asleep_` and its last look at the records: either it saw the call, or this sees it asleep.
  void call_armed() {
    if (asleep_.load() && asleep_.exchange(false)) {
      std::lock_guard lock(mutex_);
      wake_.notify_one();
    }
  }

 private:
  Watchdog() { std::thread([this] { run(); }).detach(); }

  bool any_armed() const {
    return std::any_of(threads_.begin(), threads_.end(), [](const ThreadLimit* t) { return t->armed.load() != 0; });
  }

  // Times every armed call and stops the ones that ran out; returns whether any call is armed.
  bool look(Clock::time_point now) {
    bool any = false;
    for (ThreadLimit* t : threads_) {
      const uint32_t generation = t->armed.load(std::memory_order_acquire);
      if (generation == 0) continue;
      any = true;
      if (generation != t->watched) {
        t->watched = generation;
        t->watched_since = now;
      }
      if (t->signalled == generation) {
        // Stopped a look ago and still armed: the thread is finishing a service of the host's,
        // or it is gone, ended by the module's own code with a system call of its own.
        if (thread_ended(t->thread)) end_process();
        continue;
      }
      const auto limit = std::chrono::milliseconds(t->limit_ms.load(std::memory_order_relaxed));
      if (now - t->watched_since < limit) continue;
      t->signalled = generation;
      t->expired.store(generation, std::memory_order_release);
      // A thread that ends leaves the list first (under this lock), so this is never another's.
      if (::syscall(SYS_tgkill, process_, t->thread, SIGALRM) != 0 && errno == ESRCH) end_process();
    }
    return any;
  }

  // Whether the thread has ended: its task is gone or a zombie (as the first thread of a process
  // stays while others run).
  static bool thread_ended(pid_t thread) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(thread));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* name_end = std::strrchr(text, ')');  // the state follows the command name
    return name_end != nullptr && name_end[1] == ' ' && (name_end[2] == 'Z' || name_end[2] == 'X');
  }

  // A call whose thread is gone never comes back, and whatever it held stays held: the process
  // ends, as the module meant. In the 32-bit stand-in the program that started it says why.
  [[noreturn]] static void end_process() {
#if !defined(__i386__)
    std::fputs("panelhost: a module ended the thread running its code, so the process ends\n", stderr);
#endif
    _exit(2);  // panelhost's status for a module that cannot be used
  }

  [[noreturn]] void run() {
    constexpr auto kPeriod = std::chrono::duration<double>(kCallWatchdogPeriodSeconds);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (look(Clock::now())) {
        wake_.wait_for(lock, kPeriod);
        continue;
      }
      asleep_.store(true);
      if (any_armed()) {
        asleep_.store(false);
        continue;
      }
      wake_.wait(lock, [this] { return !asleep_.load(); });
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<ThreadLimit*> threads_;
  std::atomic<bool> asleep_{false};
  const pid_t process_ = getpid();
};

// Plain pointer, so the signal handler reads it without a thread-local initialiser running.
thread_local ThreadLimit* t_limit = nullptr;

struct ThreadEnd {
  ~ThreadEnd() {
    if (t_limit == nullptr) return;
    Watchdog::instance().remove(t_limit);
    delete t_limit;
    t_limit = nullptr;
  }
};

ThreadLimit& this_thread_limit() {
  if (t_limit != nullptr) return *t_limit;
  static thread_local ThreadEnd end;  // takes the record out of the watchdog's list as the thread ends
  (void)end;
  auto* t = new ThreadLimit;
  t->thread = gettid();
  Watchdog::instance().add(t);
  t_limit = t;
  return *t;
}

}  // namespace

void arm_call_watchdog(double seconds) {
  if (!(seconds > 0)) return;
  ThreadLimit& t = this_thread_limit();
  const double ms = std::ceil(seconds * 1000.0);
  t.limit_ms.store(ms >= 4.0e9 ? 4'000'000'000u : static_cast<uint32_t>(ms), std::memory_order_relaxed);
  if (++t.next_generation == 0) t.next_generation = 1;
  t.armed.store(t.next_generation);
  Watchdog::instance().call_armed();
}

void disarm_call_watchdog() {
  if (t_limit != nullptr) t_limit->armed.store(0, std::memory_order_release);
}

bool call_watchdog_expired() {
  if (t_limit == nullptr) return false;
  const uint32_t armed = t_limit->armed.load(std::memory_order_relaxed);
  return armed != 0 && t_limit->expired.load(std::memory_order_acquire) == armed;
}

}  // namespace pp
