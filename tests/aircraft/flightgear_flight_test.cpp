// The example panel flown by a real FlightGear: a headless FlightGear (scripts/flightgear) with the
// c172p-amphibious and `panelhost serve --aircraft flightgear`, both inside a network namespace of
// this test's own that has only loopback, so nothing either starts reaches or listens beyond this
// machine. The engine is started through the panel's own inputs, the tachometer follows
// FlightGear's rpm, and a click on the gear lever moves FlightGear's gear and the gear window.
#include <gtest/gtest.h>
#include <httplib.h>
#include <cairo.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace pp {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Fixed ports are safe: the namespace's loopback is this test's alone.
constexpr int kFlightGearPort = 5500;
constexpr int kPanelPort = 8018;
// FlightGear's first start in a new folder builds its navigation cache (20 to 45 s of one core,
// many times that on a machine whose cores are all busy); later starts reuse it from the build
// tree. Beyond these it is reported, not waited for.
constexpr int kStartLimitSeconds = 480;
constexpr int kFirstStartLimitSeconds = 900;

bool has_navigation_cache(const fs::path& home) {
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(home, e)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("navdata_") && name.ends_with(".cache")) return true;
  }
  return false;
}
const fs::path kWorkDir = fs::path(PP_BINARY_DIR) / "flightgear";

// What is missing for FlightGear to run here, or empty.
std::string flightgear_missing() {
  for (const char* tool : {"/usr/games/fgfs", "/usr/bin/Xvfb", "/usr/bin/dbus-run-session", "/usr/bin/curl"})
    if (access(tool, X_OK) != 0) return std::string("FlightGear is not installed here (no ") + tool + "; scripts/flightgear --install installs it)";
  return "";
}

// Moves this process into a network namespace of its own with loopback up; whatever it starts
// afterwards stays in it. Empty when done, else why not.
std::string enter_loopback_only_network() {
  if (unshare(CLONE_NEWNET) != 0) return std::string("cannot make a network namespace (needs root): ") + std::strerror(errno);
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  std::string why;
  if (ioctl(s, SIOCGIFFLAGS, &lo) != 0) why = std::string("lo: ") + std::strerror(errno);
  lo.ifr_flags |= IFF_UP;
  if (why.empty() && ioctl(s, SIOCSIFFLAGS, &lo) != 0) why = std::string("lo up: ") + std::strerror(errno);
  close(s);
  return why;
}

bool eventually(std::chrono::seconds limit, const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(250ms);
  }
  return condition();
}

std::optional<Json> get_json(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2s);
  client.set_read_timeout(5s);
  auto answer = client.Get(path);
  if (!answer || answer->status != 200) return std::nullopt;
  Json body = Json::parse(answer->body, nullptr, false);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

std::optional<double> flightgear_value(const std::string& path) {
  auto body = get_json(kFlightGearPort, "/json" + path);
  if (!body || !body->contains("value")) return std::nullopt;
  const Json& v = (*body)["value"];
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  return std::nullopt;
}

std::string panel_post(const std::string& path, const Json& body) {
  httplib::Client client("127.0.0.1", kPanelPort);
  client.set_connection_timeout(2s);
  client.set_read_timeout(5s);
  auto answer = client.Post(path, body.dump(), "application/json");
  if (!answer) return "no answer";
  return answer->status == 200 ? "" : std::to_string(answer->status) + " " + answer->body;
}

std::optional<double> panel_reading(const std::string& name) {
  auto state = get_json(kPanelPort, "/api/state");
  if (!state || !state->contains("readings")) return std::nullopt;
  for (const Json& r : (*state)["readings"])
    if (r.value("name", "") == name && r.contains("value") && r["value"].is_number()) return r["value"].get<double>();
  return std::nullopt;
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Box> gauge_box(const std::string& gauge) {
  auto state = get_json(kPanelPort, "/api/state");
  if (!state || !state->contains("gauges")) return std::nullopt;
  for (const Json& g : (*state)["gauges"])
    if (g.value("gauge", "") == gauge) return Box{g.value("x", 0), g.value("y", 0), g.value("width", 0), g.value("height", 0)};
  return std::nullopt;
}

// The pixels of a box of the panel's current frame, as the page gets it.
std::vector<uint32_t> frame_pixels(const Box& box) {
  httplib::Client client("127.0.0.1", kPanelPort);
  client.set_read_timeout(5s);
  auto answer = client.Get("/api/frame.png");
  if (!answer || answer->status != 200) return {};
  struct Reader {
    const std::string* bytes;
    size_t at = 0;
  } reader{&answer->body};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->bytes->data() + r->at, length, data);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  std::vector<uint32_t> out;
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(png);
    const int stride = cairo_image_surface_get_stride(png) / 4;
    const int width = cairo_image_surface_get_width(png), height = cairo_image_surface_get_height(png);
    const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(png));
    for (int y = box.y; y < box.y + box.height && y < height; ++y)
      for (int x = box.x; x < box.x + box.width && x < width; ++x) out.push_back(data[y * stride + x]);
  }
  cairo_surface_destroy(png);
  return out;
}

size_t pixels_changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

std::string tail(const fs::path& file, int lines) {
  std::ifstream in(file);
  std::vector<std::string> kept;
  for (std::string line; std::getline(in, line);) {
    kept.push_back(line);
    if (static_cast<int>(kept.size()) > lines) kept.erase(kept.begin());
  }
  std::ostringstream out;
  for (const std::string& l : kept) out << "  " << l << "\n";
  return out.str();
}

std::string script() { return std::string(PP_SOURCE_DIR) + "/scripts/flightgear"; }

int run(const std::string& command) { return std::system(command.c_str()); }

std::string stop_command() { return script() + " stop --dir '" + kWorkDir.string() + "'"; }

// A child whose only work is to stop FlightGear once this process has ended, however it ends
// (killed included): it waits for the end of a pipe whose writing end only this process holds.
pid_t start_guardian(int& writing_end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[1]);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_IGN);
    char byte;
    while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(run(stop_command() + " >/dev/null 2>&1") == 0 ? 0 : 1);
  }
  close(ends[0]);
  writing_end = ends[1];
  return pid;
}

class FlightGearFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = flightgear_missing(); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = enter_loopback_only_network(); !why.empty()) GTEST_SKIP() << why;
    // What FlightGear's scripts leave behind comes back to this process, so that a test stopped
    // from outside takes FlightGear with it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    fs::create_directories(kWorkDir);
    run(stop_command() + " 2>/dev/null");  // what a run killed with its guardian left
    guardian_ = start_guardian(guardian_pipe_);
    ASSERT_GT(guardian_, 0) << std::strerror(errno);

    const auto started = std::chrono::steady_clock::now();
    const int limit = has_navigation_cache(kWorkDir / "home") ? kStartLimitSeconds : kFirstStartLimitSeconds;
    const std::string start = "FLIGHTGEAR_WAIT=" + std::to_string(limit) + " " + script() +
                              " --aircraft c172p-amphibious --port " + std::to_string(kFlightGearPort) + " --dir '" +
                              kWorkDir.string() + "' > '" + (kWorkDir / "address").string() + "'";
    flightgear_started_ = true;
    ASSERT_EQ(run(start), 0) << "scripts/flightgear did not get FlightGear flying; the end of its log:\n"
                             << tail(kWorkDir / "fgfs.log", 15);
    std::cerr << "FlightGear flying after "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
              << " s\n";

    panel_ = fork();
    ASSERT_GE(panel_, 0);
    if (panel_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the test, however it ends
      const std::string log = (kWorkDir / "panelhost.log").string();
      if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(126);
      const std::string aircraft = "flightgear=127.0.0.1:" + std::to_string(kFlightGearPort);
      const std::string port = std::to_string(kPanelPort);
      execl(PANELHOST_PATH, "panelhost", "serve", PP_SOURCE_DIR "/examples/panel/panel.cfg", "--gauges", PP_DIST_DIR,
            "--engine", "native", "--aircraft", aircraft.c_str(), "--port", port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(eventually(30s, [] { return get_json(kPanelPort, "/api/state").has_value(); }))
        << "panelhost serve did not answer:\n" << tail(kWorkDir / "panelhost.log", 10);
  }

  void TearDown() override {
    if (panel_ > 0) {
      kill(panel_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(panel_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
      if (waitpid(panel_, &status, WNOHANG) == 0) {
        kill(panel_, SIGKILL);
        waitpid(panel_, &status, 0);
      }
    }
    if (flightgear_started_) run(stop_command());
    if (guardian_ > 0) {
      close(guardian_pipe_);
      waitpid(guardian_, nullptr, 0);
    }
    // Reap what the scripts' processes left to this process.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  pid_t panel_ = -1;
  pid_t guardian_ = -1;
  int guardian_pipe_ = -1;
  bool flightgear_started_ = false;
};

// Where a gauge takes a click: the first point down the middle of its box that the page's own
// hover finds in one of its mouse areas.
std::optional<std::pair<int, int>> mouse_area_of(const Box& box, const std::string& gauge) {
  const int x = box.x + box.width / 2;
  for (int y = box.y; y < box.y + box.height; y += 2) {
    auto hover = get_json(kPanelPort, "/api/hover?x=" + std::to_string(x) + "&y=" + std::to_string(y));
    if (hover && hover->value("gauge", "") == gauge && hover->value("area", -1) >= 0) return std::make_pair(x, y);
  }
  return std::nullopt;
}

TEST_F(FlightGearFlight, EngineStartAndGearFromThePanel) {
  const auto tachometer = gauge_box("sarn.rpm");
  const auto gear = gauge_box("Lumo_Alternate_Gearr");
  ASSERT_TRUE(tachometer && gear);
  const auto lever = mouse_area_of(*gear, "Lumo_Alternate_Gearr");
  ASSERT_TRUE(lever) << "the gear gauge has no mouse area on the page";
  auto click_lever = [&] { return panel_post("/api/mouse", {{"x", lever->first}, {"y", lever->second}}); };

  // The panel reads FlightGear: its gear handle is FlightGear's gear command.
  const auto command = [] { return flightgear_value("/controls/gear/gear-down-command"); };
  ASSERT_TRUE(eventually(20s, [&] { return command() && panel_reading("gear_handle") == command(); }))
      << "the panel's gear handle reads " << panel_reading("gear_handle").value_or(-1) << ", FlightGear's command "
      << command().value_or(-1) << ":\n" << tail(kWorkDir / "panelhost.log", 10);
  // The amphibian starts on the runway with its wheels down but its gear command up: the handle is
  // put down first, as a pilot would before the master switch powers the gear pump.
  if (command() == 0.0) {
    ASSERT_EQ(click_lever(), "");
    ASSERT_TRUE(eventually(10s, [&] { return command() == 1.0; })) << "a click on the gear lever wrote nothing";
  }
  ASSERT_EQ(flightgear_value("/gear/gear/position-norm"), 1.0) << "the amphibian's wheels are not down on the runway";
  const std::vector<uint32_t> tachometer_stopped = frame_pixels(*tachometer);
  ASSERT_FALSE(tachometer_stopped.empty());

  // The start, through the panel's own inputs: masters on, mixture rich, a little throttle, both
  // tanks, three primer strokes, then the key to START until the engine runs and back to BOTH.
  for (const auto& [name, value] : std::vector<std::pair<std::string, double>>{
           {"master", 1}, {"mixture", 1}, {"throttle", 0.1}, {"fuel_selector", 3}, {"primer", 3}, {"magnetos", 4}}) {
    ASSERT_EQ(panel_post("/api/set", {{"name", name}, {"value", value}}), "") << name;
  }
  const bool running = eventually(45s, [] { return flightgear_value("/engines/active-engine/running").value_or(0) == 1; });
  ASSERT_EQ(panel_post("/api/set", {{"name", "magnetos"}, {"value", 3}}), "");
  ASSERT_TRUE(running) << "FlightGear's engine did not start; it turns at "
                       << flightgear_value("/engines/active-engine/rpm").value_or(-1) << " rpm";

  // The tachometer follows FlightGear's rpm: the reading within a few percent of it (both move),
  // and the needle away from where it stood.
  EXPECT_TRUE(eventually(20s, [] {
    const auto theirs = flightgear_value("/engines/active-engine/rpm");
    const auto ours = panel_reading("rpm");
    return theirs && ours && *theirs > 400 && std::abs(*ours - *theirs) < 0.1 * *theirs;
  })) << "panel " << panel_reading("rpm").value_or(-1) << " rpm, FlightGear "
      << flightgear_value("/engines/active-engine/rpm").value_or(-1);
  EXPECT_GT(pixels_changed(tachometer_stopped, frame_pixels(*tachometer)), 50u);

  // The gear lever, clicked on the panel: FlightGear's gear command goes up, its wheels travel up,
  // and the panel's gear position and window follow them.
  const std::vector<uint32_t> window_down = frame_pixels(*gear);
  ASSERT_EQ(click_lever(), "");
  EXPECT_TRUE(eventually(10s, [&] { return command() == 0.0; })) << "FlightGear's gear command stayed down";
  EXPECT_TRUE(eventually(30s, [&] {
    const auto position = flightgear_value("/gear/gear/position-norm");
    return position && *position < 1e-3;
  })) << "FlightGear's wheels stand at " << flightgear_value("/gear/gear/position-norm").value_or(-1);
  EXPECT_TRUE(eventually(10s, [&] {
    const auto shown = panel_reading("gear_position");
    return shown && *shown < 0.5;
  })) << "the panel's gear_position reads " << panel_reading("gear_position").value_or(-1);
  EXPECT_GT(pixels_changed(window_down, frame_pixels(*gear)), 20u);
}

}  // namespace
}  // namespace pp
