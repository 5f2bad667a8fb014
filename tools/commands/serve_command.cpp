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

}  // namespace

void add_serve_command(CLI::App& app, ServeOptions& o) {
  o.command = app.add_subcommand("serve", "serve a panel window live in the browser: click, drag and watch the gauges");
  o.command->add_option("PANEL", o.window.panel_path, "the panel configuration (panel.cfg)")->required();
  add_window_options(o.command, o.window, kWindowNumber | kGaugesDir);
  o.command->add_option("--listen", o.listen,
                        "the address to serve on; beyond loopback (0.0.0.0 for every network) other machines "
                        "may connect, and the page needs the key printed in its address")
      ->capture_default_str();
  o.command->add_option("--key-file", o.key_file,
                        "keep the page's key in FILE across restarts (created with mode 600 when missing; refused "
                        "when others may read it); with it even loopback asks for the key")
      ->type_name("FILE");
  o.command->add_option("--port", o.port, "the port (0: any free port)")->check(CLI::Range(0, 65535))->capture_default_str();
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
  // Signals go to one thread that stops the server; every other thread leaves them alone.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Opening the window and its first frame run module code, which may hang until its time limit:
  // a stop asked for meanwhile ends the stand-in at once, as it does while serving.
  std::mutex server_mutex;
  LiveServer* running = nullptr;
  LivePanel* live = nullptr;
  std::atomic<bool> stop_asked{false};
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    stop_asked = true;
    std::lock_guard lock(server_mutex);
    if (live) live->ending();  // the stand-in's end below is panelhost's own doing
    kill_contained_children();
    if (running) running->stop();
  });
  struct StopperEnd {
    std::thread& thread;
    ~StopperEnd() {
      pthread_kill(thread.native_handle(), SIGTERM);  // it may still wait for a signal
      thread.join();
    }
  } stopper_end{stopper};

  // With --edit the panel runs the text as laid out on the page, which starts as the file's.
  std::unique_ptr<PanelLayout> layout;
  if (o.edit) {
    auto opened_layout = PanelLayout::open(o.window.panel_path,
                                           o.window.gauges_dir.empty() ? default_gauges_dir() : o.window.gauges_dir,
                                           o.window.window);
    if (!opened_layout)
      return std::fprintf(stderr, "panelhost: %s\n", opened_layout.error().message.c_str()), kExitBadInput;
    layout = std::move(opened_layout).value();
  }
  const auto options = [&o, &layout] {
    WindowOptions window = o.window;
    if (layout) window.panel_text = layout->text();
    return window;
  };
  // A scenario to start from is read whole first: a line it cannot read serves nothing.
  std::optional<Scenario> start_from;
  if (!o.scenario.empty()) {
    auto read = read_scenario_file(o.scenario, o.window.rate, aircraft_scenario_names());
    if (!read) return std::fprintf(stderr, "panelhost: %s\n", read.error().message.c_str()), kExitBadInput;
    for (const ScenarioMessage& error : read.value().errors)
      std::fprintf(stderr, "%s\n", scenario_message(read.value(), error).c_str());
    if (!read.value().errors.empty())
      return std::fprintf(stderr, "%s: %d line%s cannot be read; nothing served\n", o.scenario.c_str(),
                          read.value().unread_lines, read.value().unread_lines == 1 ? "" : "s"),
             kExitBadInput;
    start_from = std::move(read).value();
  }
  OpenedWindow opened = open_window_driver(options());
  if (stop_asked) return kExitOk;
  if (!opened.driver) return std::fprintf(stderr, "panelhost: %s\n", opened.message.c_str()), opened.exit_status;
  if (start_from) {
    if (Status played = play_before_serving(*start_from, *opened.driver, o.window.rate); !played) {
      if (stop_asked) return kExitOk;
      return std::fprintf(stderr, "panelhost: %s\n", played.error().message.c_str()), kExitBadInput;
    }
  }
  const std::string engine = opened.driver->engine();
  // A restart opens the same window again, the engine chosen as it was at first.
  DriverOpener reopen = [options]() -> Result<std::unique_ptr<PanelWindow>> {
    OpenedWindow again = open_window_driver(options());
    if (!again.driver) return Error{again.message};
    return std::move(again.driver);
  };
  LivePanel panel(std::move(opened.driver), o.window.panel_path, o.window.rate, std::move(reopen));
  // A module call may take up to its time limit before the engine stops its gauge; a frame held a
  // second longer than that is an engine that does not answer.
  panel.set_stuck_after(std::chrono::milliseconds(static_cast<int64_t>(o.window.time_limit * 1000) + 1000));
  // The stopper sees the panel while it lives, whichever way this function returns.
  struct Shown {
    std::mutex& mutex;
    LivePanel*& live;
    Shown(std::mutex& m, LivePanel*& l, LivePanel& panel) : mutex(m), live(l) {
      std::lock_guard lock(mutex);
      live = &panel;
    }
    ~Shown() {
      std::lock_guard lock(mutex);
      live = nullptr;
    }
  } shown{server_mutex, live, panel};
  if (Status started = panel.start(); !started) {
    if (stop_asked) return kExitOk;
    return std::fprintf(stderr, "panelhost: %s: window %d: %s\n", o.window.panel_path.c_str(), o.window.window,
                        started.error().message.c_str()),
           kExitBadInput;
  }
  LiveServer server(panel);
  if (layout) {
    layout->on_change([&panel]() -> Status {
      auto shown = panel.relayout();
      if (!shown) return shown.error();
      return ok_status();
    });
    // A gauge's picture for the page's list comes from a window of it alone, beside the panel and
    // run as the panel is, by the built-in aircraft with nothing set.
    layout->on_picture([&o](const std::string& text) -> Result<std::unique_ptr<PanelWindow>> {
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
  if (Status added = server.add_routes(layout ? layout->routes() : PanelLayout::refusing_routes()); !added)
    return std::fprintf(stderr, "panelhost: %s\n", added.error().message.c_str()), kExitFailure;
  auto port = server.bind(o.listen, o.port);
  if (!port) return std::fprintf(stderr, "panelhost serve: %s\n", port.error().message.c_str()), kExitFailure;

  // Beyond loopback, anyone on the network could drive the panel: the page must show a key.
  std::string key;
  if (!o.key_file.empty()) {
    auto kept = key_from_file(o.key_file);
    if (!kept) return std::fprintf(stderr, "panelhost: %s\n", kept.error().message.c_str()), kExitFailure;
    key = kept.value();
  } else if (!server.loopback_only()) {
    auto made = new_access_key();
    if (!made) return std::fprintf(stderr, "panelhost: %s\n", made.error().message.c_str()), kExitFailure;
    key = made.value();
  }
  if (!key.empty()) server.require_key(key);

  const std::vector<std::string> addresses = page_addresses(o.listen);
  std::printf("panelhost: serving %s window %d at %s (engine: %s; Ctrl-C stops)\n", o.window.panel_path.c_str(), o.window.window,
              page_url(addresses.front(), port.value(), key).c_str(), engine.c_str());
  for (size_t i = 1; i < addresses.size(); ++i)
    std::printf("panelhost: also at %s\n", page_url(addresses[i], port.value(), key).c_str());
  std::fflush(stdout);

  {
    std::lock_guard lock(server_mutex);
    running = &server;
  }
  if (!stop_asked) server.serve();
  {
    std::lock_guard lock(server_mutex);
    running = nullptr;
  }
  panel.stop();
  return kExitOk;
}

}  // namespace pp
