#include "tools/commands/serve_command.h"

#include <CLI/CLI.hpp>

#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "tools/commands/command_options.h"
#include "host/panel/scenario.h"
#include "tools/engine/module_opener.h"
#include "tools/serve/access_key.h"
#include "tools/serve/live_panel.h"
#include "tools/serve/live_server.h"
#include "tools/serve/panel_layout.h"
#include "tools/window/open_window.h"
#include "tools/engine/session.h"
#include "tools/standin/contained_child.h"

namespace pp {

namespace {

bool wildcard(const std::string& address) { return address == "0.0.0.0" || address == "::" || address.empty(); }

// The addresses a machine on the network can open the page at: for 0.0.0.0 (or ::) every address
// of every interface that is up, loopback left out; else the address given.
std::vector<std::string> page_addresses(const std::string& listen) {
  if (!wildcard(listen)) return {listen};
  std::vector<std::string> out;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return {listen};
  for (const ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && !(family == AF_INET6 && listen == "::")) continue;
    char host[NI_MAXHOST];
    const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (getnameinfo(i->ifa_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0 &&
        std::string_view(host).find('%') == std::string_view::npos)  // link-local addresses name no page
      out.push_back(host);
  }
  freeifaddrs(all);
  if (out.empty()) out.push_back(listen);
  return out;
}

std::string page_url(const std::string& address, int port, const std::string& key) {
  const bool ipv6 = address.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/" +
         (key.empty() ? "" : "#key=" + key);
}

// Plays the scenario on the opened window, frame by frame as `play` does but drawing nothing, and
// says what it reached on no gauge.
Status play_before_serving(const Scenario& scenario, PanelWindow& driver, int rate) {
  // A window that has drawn nothing says why here, before the flight.
  if (auto first = driver.paint(); !first) return first.error();
  auto played = play_scenario(scenario, driver, [](int) { return ok_status(); });
  if (!played) return played.error();
  for (const ScenarioMessage& warning : played.value())
    std::fprintf(stderr, "%s\n", scenario_message(scenario, {warning.line, "warning: " + warning.text}).c_str());
  std::fprintf(stderr, "panelhost: played %s (%g s) before serving\n", scenario.file.c_str(), scenario.frames / double(rate));
  return ok_status();
}

// Ctrl-C, SIGTERM and SIGHUP stop serve. One thread waits for them (every other thread keeps them
// blocked) and ends what runs at that moment: opening the window and its first frame run module
// code, which may hang until its time limit, so a stop ends the stand-in at once, before serving as
// while serving.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, signal);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    thread_ = std::thread([this] { wait(); });
  }
  ~StopSignals() {
    pthread_kill(thread_.native_handle(), SIGTERM);  // it may still wait for a signal
    thread_.join();
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool asked() const { return asked_; }

  // While it lives, a stop reaches `*slot`: the live panel, whose engine's end is then no news, or
  // the server, which stops serving.
  template <class T>
  class Reach {
   public:
    Reach(StopSignals& stop, T*& slot, T& value) : stop_(stop), slot_(slot) {
      std::lock_guard lock(stop_.mutex_);
      slot_ = &value;
    }
    ~Reach() {
      std::lock_guard lock(stop_.mutex_);
      slot_ = nullptr;
    }
    Reach(const Reach&) = delete;
    Reach& operator=(const Reach&) = delete;

   private:
    StopSignals& stop_;
    T*& slot_;
  };
  Reach<LivePanel> reach(LivePanel& panel) { return {*this, panel_, panel}; }
  Reach<LiveServer> reach(LiveServer& server) { return {*this, server_, server}; }

 private:
  void wait() {
    int signal_number = 0;
    sigwait(&signals_, &signal_number);
    asked_ = true;
    std::lock_guard lock(mutex_);
    if (panel_) panel_->ending();  // the stand-in's end below is panelhost's own doing
    kill_contained_children();
    if (server_) server_->stop();
  }

  sigset_t signals_;
  std::mutex mutex_;
  LivePanel* panel_ = nullptr;
  LiveServer* server_ = nullptr;
  std::atomic<bool> asked_{false};
  std::thread thread_;
};

// What ends the command early: nothing (it goes on), or the exit status, once said on stderr.
using Ended = std::optional<int>;

Ended said(int status, const std::string& message, const char* who = "panelhost") {
  std::fprintf(stderr, "%s: %s\n", who, message.c_str());
  return status;
}

// A scenario to start from is read whole first: a line it cannot read serves nothing.
Ended read_start(const ServeOptions& o, std::optional<Scenario>& start_from) {
  if (o.scenario.empty()) return std::nullopt;
  auto read = read_scenario_file(o.scenario, o.window.rate, aircraft_scenario_names());
  if (!read) return said(kExitBadInput, read.error().message);
  for (const ScenarioMessage& error : read.value().errors)
    std::fprintf(stderr, "%s\n", scenario_message(read.value(), error).c_str());
  if (!read.value().errors.empty()) {
    const int unread = read.value().unread_lines;
    std::fprintf(stderr, "%s: %d line%s cannot be read; nothing served\n", o.scenario.c_str(), unread,
                 unread == 1 ? "" : "s");
    return kExitBadInput;
  }
  start_from = std::move(read).value();
  return std::nullopt;
}

// The window as served: with --edit the text as laid out on the page (which starts as the file's),
// else the file.
WindowOptions served_window(const ServeOptions& o, const PanelLayout* layout) {
  WindowOptions window = o.window;
  if (layout) window.panel_text = layout->text();
  return window;
}

// Opens the window, plays the scenario to start from on it, and hands it to the live panel, which
// a restart opens again with the engine chosen as it was at first.
struct OpenedPanel {
  std::unique_ptr<LivePanel> panel;
  std::string engine;  // the engine the window opened in
};

Ended open_panel(const ServeOptions& o, const PanelLayout* layout, const std::optional<Scenario>& start_from,
                 const StopSignals& stop, OpenedPanel& out) {
  OpenedWindow opened = open_window_driver(served_window(o, layout));
  if (stop.asked()) return kExitOk;
  if (!opened.driver) return said(opened.exit_status, opened.message);
  if (start_from) {
    if (Status played = play_before_serving(*start_from, *opened.driver, o.window.rate); !played)
      return stop.asked() ? kExitOk : said(kExitBadInput, played.error().message);
  }
  DriverOpener reopen = [&o, layout]() -> Result<std::unique_ptr<PanelWindow>> {
    OpenedWindow again = open_window_driver(served_window(o, layout));
    if (!again.driver) return Error{again.message};
    return std::move(again.driver);
  };
  out.engine = opened.driver->engine();
  out.panel = std::make_unique<LivePanel>(std::move(opened.driver), o.window.panel_path, o.window.rate, std::move(reopen));
  // A module call may take up to its time limit before the engine stops its gauge; a frame held a
  // second longer than that is an engine that does not answer.
  out.panel->set_stuck_after(std::chrono::milliseconds(static_cast<int64_t>(o.window.time_limit * 1000) + 1000));
  return std::nullopt;
}

// With --edit, a layout change opens the window again with it, and a gauge's picture for the page's
// list comes from a window of that gauge alone, beside the panel and run as the panel is, by the
// built-in aircraft with nothing set.
void follow_layout(PanelLayout& layout, LivePanel& panel, const ServeOptions& o) {
  layout.on_change([&panel]() -> Status {
    auto shown = panel.relayout();
    if (!shown) return shown.error();
    return ok_status();
  });
  layout.on_picture([&o](const std::string& text) -> Result<std::unique_ptr<PanelWindow>> {
    WindowOptions window = o.window;
    window.panel_text = text;
    window.window = 0;
    window.sets.clear();
    window.named.clear();
    window.failures.clear();
    window.aircraft = AircraftChoice{};
    OpenedWindow opened = open_window(window);
    if (!opened.driver) return Error{opened.message};
    return std::move(opened.driver);
  });
}

// Beyond loopback anyone on the network could drive the panel: the page must show a key, the one
// kept in --key-file (asked for even on loopback) or a new one.
Result<std::string> page_key(const ServeOptions& o, const LiveServer& server) {
  if (!o.key_file.empty()) return key_from_file(o.key_file);
  if (!server.loopback_only()) return new_access_key();
  return std::string();
}

// The routes (the layout's with --edit), the address and the key: the server ready to serve.
Ended prepare_server(LiveServer& server, const ServeOptions& o, PanelLayout* layout, std::string& key, int& port) {
  if (Status added = server.add_routes(layout ? layout->routes() : PanelLayout::refusing_routes()); !added)
    return said(kExitFailure, added.error().message);
  auto bound = server.bind(o.listen, o.port);
  if (!bound) return said(kExitFailure, bound.error().message, "panelhost serve");
  port = bound.value();
  auto made = page_key(o, server);
  if (!made) return said(kExitFailure, made.error().message);
  key = made.value();
  if (!key.empty()) server.require_key(key);
  return std::nullopt;
}

void announce(const ServeOptions& o, const std::string& engine, int port, const std::string& key) {
  const std::vector<std::string> addresses = page_addresses(o.listen);
  std::printf("panelhost: serving %s window %d at %s (engine: %s; Ctrl-C stops)\n", o.window.panel_path.c_str(),
              o.window.window, page_url(addresses.front(), port, key).c_str(), engine.c_str());
  for (size_t i = 1; i < addresses.size(); ++i)
    std::printf("panelhost: also at %s\n", page_url(addresses[i], port, key).c_str());
  std::fflush(stdout);
}

}  // namespace

void add_serve_command(CLI::App& app, ServeOptions& o) {
  o.command = app.add_subcommand("serve", "serve a panel window live in the browser: click, drag and watch the gauges");
  o.command->add_option("PANEL", o.window.panel_path, "the panel configuration (panel.cfg)")->required();
  add_window_options(o.command, o.window, kWindowNumber | kGaugesDir);
  o.command->add_option("--listen", o.listen,
                        "the address to serve on; beyond loopback (0.0.0.0 for every network) other machines "
                        "may connect, and the page needs the key printed in its address")
      ->type_name("ADDRESS")
      ->capture_default_str();
  o.command->add_option("--key-file", o.key_file,
                        "keep the page's key in FILE across restarts (created with mode 600 when missing; refused "
                        "when others may read it); with it even loopback asks for the key")
      ->type_name("FILE");
  o.command->add_option("--port", o.port, "the port (0: any free port)")->check(whole_range(0, 65535))->capture_default_str();
  add_window_options(o.command, o.window,
                     kRateOption | kEngineOption | kTimeLimitOption | kNativeDir | kStartSettings | kAircraftOptions);
  o.command->add_option("--scenario", o.scenario,
                        "play this scenario on the window first (as fast as it runs, after the --set settings), so "
                        "that the page starts where it ends: a state saved from the page's \"Save as scenario\", "
                        "or an engine start; 'panelhost play --help' has the language")
      ->type_name("FILE");
  o.command->add_flag("--edit", o.edit,
                      "lay the panel out on the page: move, resize, add and remove gauges, and save panel.cfg "
                      "(the previous file kept as panel.cfg.bak); without it nothing is written");

}

int run_serve_command(const ServeOptions& o) {
  // The server's threads are a fixed pool (its workers and the panel's), but glibc gives each thread
  // that allocates an arena of its own and keeps what was freed in it: with restarts and pages
  // coming and going that held hundreds of megabytes. Two arenas hold it within tens.
  mallopt(M_ARENA_MAX, 2);
  // A frame's pixels and its PNG (megabytes, made and freed every frame by every fetch of
  // frame.png) are mapped apart and given back when freed. Left to itself glibc raises this
  // threshold to the largest block freed, after which such blocks come from the arenas and their
  // space stays there, split between requests.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  StopSignals stop;
  std::unique_ptr<PanelLayout> layout;
  if (o.edit) {
    const std::string gauges = o.window.gauges_dir.empty() ? default_gauges_dir() : o.window.gauges_dir;
    auto opened = PanelLayout::open(o.window.panel_path, gauges, o.window.window);
    if (!opened) return *said(kExitBadInput, opened.error().message);
    layout = std::move(opened).value();
  }
  std::optional<Scenario> start_from;
  if (Ended ended = read_start(o, start_from)) return *ended;
  OpenedPanel opened;
  if (Ended ended = open_panel(o, layout.get(), start_from, stop, opened)) return *ended;
  LivePanel& panel = *opened.panel;
  auto panel_reached = stop.reach(panel);  // whichever way this function returns
  if (Status started = panel.start(); !started) {
    if (stop.asked()) return kExitOk;
    return *said(kExitBadInput, o.window.panel_path + ": window " + std::to_string(o.window.window) + ": " +
                                    started.error().message);
  }
  LiveServer server(panel);
  if (layout) follow_layout(*layout, panel, o);
  std::string key;
  int port = 0;
  if (Ended ended = prepare_server(server, o, layout.get(), key, port)) return *ended;
  announce(o, opened.engine, port, key);
  {
    auto server_reached = stop.reach(server);
    if (!stop.asked()) server.serve();
  }
  panel.stop();
  return kExitOk;
}

}  // namespace pp
