#include "tools/serve/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <thread>

#include "tools/serve/live_panel.h"
#include "tools/serve/live_server.h"
#include "tools/serve/window_driver.h"
#include "tools/session.h"

namespace pp {

void add_serve_command(CLI::App& app, ServeOptions& o) {
  o.command = app.add_subcommand("serve", "serve a panel window live in the browser: click, drag and watch the gauges");
  o.command->add_option("PANEL", o.panel_path, "the panel configuration (panel.cfg)")->required();
  o.command->add_option("--window", o.window, "which [WindowNN] to serve")->check(CLI::Range(0, 99))->capture_default_str();
  o.command->add_option("--gauges", o.gauges_dir, "where modules not beside panel.cfg are found (default: dist/)")
      ->type_name("DIR");
  o.command->add_option("--listen", o.listen, "the address to serve on; anything but loopback lets other machines in")
      ->capture_default_str();
  o.command->add_option("--port", o.port, "the port (0: any free port)")->check(CLI::Range(0, 65535))->capture_default_str();
  o.command->add_option("--rate", o.rate, "frames a second")->check(CLI::Range(1, 60))->capture_default_str();
  o.command->add_option("--engine", o.engine,
                        "native: our own builds of our modules, for files whose bytes are our build's; standin: "
                        "the modules' own bytes in one 32-bit stand-in process (qemu-i386) for the whole "
                        "session; auto: native when every module of the window is our build's, else standin")
      ->check(CLI::IsMember({"auto", "native", "standin"}))
      ->capture_default_str();
  o.command->add_option("--time-limit", o.time_limit,
                        "seconds a call into a module's code may take before the gauge is stopped")
      ->check(CLI::Range(0.1, 3600.0))
      ->type_name("SECONDS")
      ->capture_default_str();
}

int run_serve_command(const ServeOptions& o) {
  // Signals go to one thread that stops the server; every other thread leaves them alone.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  OpenedWindow opened = open_window_driver(o.panel_path, o.window, o.gauges_dir, o.engine, o.rate, o.time_limit);
  if (!opened.driver) return std::fprintf(stderr, "panelhost: %s\n", opened.message.c_str()), opened.exit_status;
  const std::string engine = opened.driver->engine();
  LivePanel panel(std::move(opened.driver), o.rate);
  if (Status started = panel.start(); !started)
    return std::fprintf(stderr, "panelhost: %s\n", started.error().message.c_str()), kExitBadInput;
  LiveServer server(panel);
  auto port = server.bind(o.listen, o.port);
  if (!port) return std::fprintf(stderr, "panelhost: %s\n", port.error().message.c_str()), kExitFailure;

  const bool ipv6 = o.listen.find(':') != std::string::npos;
  std::printf("panelhost: serving %s window %d at http://%s%s%s:%d/ (engine: %s; Ctrl-C stops)\n",
              o.panel_path.c_str(), o.window, ipv6 ? "[" : "", o.listen.c_str(), ipv6 ? "]" : "", port.value(),
              engine.c_str());
  std::fflush(stdout);

  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
  });
  server.serve();
  pthread_kill(stopper.native_handle(), SIGTERM);  // serve() also ends when binding fails
  stopper.join();
  panel.stop();
  return kExitOk;
}

}  // namespace pp
