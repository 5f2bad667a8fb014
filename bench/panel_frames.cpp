// Frames per second of the example panel (examples/panel/panel.cfg, its ten gauges run natively,
// as panelhost panel runs them), each beside a memcpy of the window's framebuffer in the same run:
//   memcpy          width x height x 4 bytes copied, the yardstick
//   update_only     the frame's update and scene below with no painting, the floor of the two
//   full_frame      one frame of the aircraft and the gauges (WindowSession::step with 1/18 s
//                   passing), its scene, and the whole window painted by Renderer
//   changed_frame   the same frame, with only what changed repainted by PanelPainter
// The engine runs (started with its starter, then warmed up) with the master on, and the throttle
// is swept up and down every frame, so the tachometer, manifold pressure and engine gauge needles
// move from frame to frame. Times are CPU time; after the runs a table gives each frame's median
// over the repetitions with its spread, as a multiple of the memcpy's median, against the targets:
// a full frame within 10 memcpys, a changed-only frame within one. scripts/bench runs it pinned to
// one core with repetitions; --frames=N runs every benchmark exactly N frames, once, so that
// instruction counts (valgrind --tool=callgrind) can be compared between builds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/aircraft/setting.h"
#include "host/panel/panel_config.h"
#include "host/panel/window_layout.h"
#include "host/panel/window_session.h"
#include "host/scene/panel_painter.h"
#include "host/scene/render.h"
#include "tools/engine/native_window.h"

namespace pp {
namespace {

// The example panel open with its engine running, the throttle swept a little each frame.
class RunningPanel {
 public:
  // Empty when the panel opened with every gauge; otherwise what went wrong.
  std::string open() {
    const std::filesystem::path cfg = std::filesystem::path(PP_SOURCE_DIR) / "examples/panel/panel.cfg";
    auto config = panel::read_panel_config(cfg);
    if (!config) return config.error().message;
    auto layout = layout_window(config.value(), 0, PP_DIST_DIR);
    if (!layout) return layout.error().message;
    if (!layout.value().problems.empty()) return layout.value().problems[0].text;
    for (const char* text : {"electrical_power=on", "fuel_f=40", "fuel_c=30", "fuel_r=20", "gear_handle=down",
                             "gear_position=100", "primer=3", "mixture=1", "throttle=0.2", "magnetos=on",
                             "starter=on"}) {
      auto setting = parse_setting(text);
      if (!setting) return setting.error().message;
      if (Status applied = apply_setting(setting.value(), session.host().aircraft_source(), session.host().variables()); !applied)
        return applied.error().message;
    }
    session.open(layout.value(), native_window_opener(PP_NATIVE_MODULE_DIR));
    if (!session.messages().empty()) return session.messages()[0].text;
    for (int frame = 0; frame < 18 * 5 && !model().engine_running(); ++frame) session.step();
    if (!model().engine_running()) return "the engine did not start";
    session.host().aircraft_source().set_input(Input::kStarter, 0);
    for (int second = 0; second < 120; ++second) session.step(1.0);  // oil warm, pressures steady
    return {};
  }

  // The built-in model the bench flies, for whether its engine runs.
  Aircraft& model() { return dynamic_cast<BuiltinAircraft&>(session.host().aircraft_source()).model(); }

  // One frame: the throttle moved on along a sweep between 0.3 and 1 taking four seconds each way,
  // then the aircraft and every gauge by 1/18 s.
  void step() {
    sweep_ = std::fmod(sweep_ + 1.0 / (4 * WindowSession::kDefaultFramesPerSecond), 2.0);
    const double along = sweep_ < 1 ? sweep_ : 2 - sweep_;
    session.host().aircraft_source().set_input(Input::kThrottle, 0.3 + 0.7 * along);
    session.step();
  }

  WindowSession session;

 private:
  double sweep_ = 0;
};

void memcpy_frame(benchmark::State& state) {
  RunningPanel panel;
  if (std::string failed = panel.open(); !failed.empty()) return state.SkipWithError(failed.c_str());
  const size_t bytes = static_cast<size_t>(panel.session.width()) * panel.session.height() * 4;
  std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void update_only(benchmark::State& state) {
  RunningPanel panel;
  if (std::string failed = panel.open(); !failed.empty()) return state.SkipWithError(failed.c_str());
  for (auto _ : state) {
    panel.step();
    const PanelScene scene = panel.session.scene();
    benchmark::DoNotOptimize(scene.gauges.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void full_frame(benchmark::State& state) {
  RunningPanel panel;
  if (std::string failed = panel.open(); !failed.empty()) return state.SkipWithError(failed.c_str());
  Renderer renderer(panel.session.bitmaps());
  RenderedImage picture;
  for (auto _ : state) {
    panel.step();
    if (Status painted = renderer.render(panel.session.scene(), picture); !painted)
      return state.SkipWithError(painted.error().message.c_str());
    benchmark::DoNotOptimize(picture.argb.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void changed_frame(benchmark::State& state) {
  RunningPanel panel;
  if (std::string failed = panel.open(); !failed.empty()) return state.SkipWithError(failed.c_str());
  PanelPainter painter(panel.session.bitmaps());
  if (auto first = painter.paint(panel.session.scene()); !first)
    return state.SkipWithError(first.error().message.c_str());
  double repainted = 0, frames_with_change = 0;
  for (auto _ : state) {
    panel.step();
    auto damage = painter.paint(panel.session.scene());
    if (!damage) return state.SkipWithError(damage.error().message.c_str());
    benchmark::DoNotOptimize(painter.row(0));
    benchmark::ClobberMemory();
    for (const PanelBox& box : damage.value()) repainted += static_cast<double>(box.width) * box.height;
    frames_with_change += damage.value().empty() ? 0 : 1;
  }
  state.SetItemsProcessed(state.iterations());
  const double window = static_cast<double>(panel.session.width()) * panel.session.height();
  state.counters["repainted_share"] =
      benchmark::Counter(repainted / window, benchmark::Counter::kAvgIterations);
  state.counters["changed_frames"] = benchmark::Counter(frames_with_change, benchmark::Counter::kAvgIterations);
}

// The lowest and highest repetition beside the median and mean Google Benchmark gives.
void with_spread(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// Each benchmark, run for exactly `frames` frames when that is above 0 (for counting instructions,
// which unlike times do not depend on what else the machine runs).
void register_benchmarks(long frames) {
  using Frame = std::pair<const char*, void (*)(benchmark::State&)>;
  for (const auto& [name, run] : {Frame{"memcpy_frame", memcpy_frame}, Frame{"update_only", update_only},
                                   Frame{"full_frame", full_frame}, Frame{"changed_frame", changed_frame}}) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, run)->Apply(with_spread);
    if (frames > 0) b->Iterations(frames);
  }
}

// The console's report, and each benchmark's CPU time per frame for the table after it: every
// repetition's, and the median, lowest and highest over them where repetitions were run (with
// --benchmark_report_aggregates_only only those reach the reporter).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration) times[name].push_back(seconds);
      else if (run.aggregate_name == "median" || run.aggregate_name == "min" || run.aggregate_name == "max")
        aggregates[name][run.aggregate_name] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, std::map<std::string, double>> aggregates;
};

struct Spread {
  double median = 0, low = 0, high = 0;
  size_t repetitions = 0;
};

std::map<std::string, Spread> spreads(const RatioReporter& reporter) {
  std::map<std::string, Spread> out;
  for (auto [name, times] : reporter.times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    out[name] = {n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2, times.front(), times.back(), n};
  }
  for (const auto& [name, stats] : reporter.aggregates) {
    if (stats.size() == 3) out[name] = {stats.at("median"), stats.at("min"), stats.at("max"), out[name].repetitions};
  }
  return out;
}

// Each frame's median time over the repetitions, with the lowest and highest beside it, as frames
// per second and as a multiple of the memcpy's median, against its target. The spread is what the
// repetitions ran apart: wide when the machine was busy.
void print_ratios(const RatioReporter& reporter) {
  const std::map<std::string, Spread> times = spreads(reporter);
  auto memcpy_times = times.find("memcpy_frame");
  if (memcpy_times == times.end()) return;
  const double memcpy_median = memcpy_times->second.median;
  double load[3] = {};
  const bool has_load = getloadavg(load, 3) == 3;
  std::printf("\nmedian of the repetitions, lowest and highest beside it; x memcpy against the memcpy's median\n");
  std::printf("%-14s %11s %23s %9s %10s %15s %8s\n", "frame", "median", "lowest .. highest", "spread", "frames/s",
              "x memcpy", "target");
  for (const auto& [name, target] : {std::pair<std::string, double>{"memcpy_frame", 0}, {"update_only", 0},
                                     {"full_frame", 10}, {"changed_frame", 1}}) {
    auto found = times.find(name);
    if (found == times.end()) continue;
    const Spread& s = found->second;
    const double ratio = s.median / memcpy_median;
    std::printf("%-14s %8.1f us %9.1f .. %7.1f us %8.1f%% %10.0f %6.2f (%.2f-%.2f)", name.c_str(), s.median * 1e6,
                s.low * 1e6, s.high * 1e6, 100 * (s.high - s.low) / s.median, 1 / s.median, ratio,
                s.low / memcpy_median, s.high / memcpy_median);
    if (target > 0) std::printf("   <= %.0f %s", target, ratio <= target ? "met" : "missed");
    std::printf("\n");
  }
  if (has_load) std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace
}  // namespace pp

int main(int argc, char** argv) {
  // --frames=N, ours: every benchmark runs N frames, once.
  long frames = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--frames=", 9) != 0) continue;
    char* end = nullptr;
    frames = std::strtol(argv[i] + 9, &end, 10);
    if (*end != '\0' || frames <= 0 || frames > 100000000) {
      std::fprintf(stderr, "panel_frames: --frames takes a number of frames from 1 to 100000000\n");
      return 2;
    }
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    --i;
  }
  pp::register_benchmarks(frames);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  pp::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  pp::print_ratios(reporter);
  return 0;
}
