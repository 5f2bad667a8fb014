// Frames per second of the example panel (examples/panel/panel.cfg, its ten gauges run natively,
// as panelhost panel runs them), each beside a memcpy of the window's framebuffer in the same run:
//   memcpy          width x height x 4 bytes copied, the yardstick
//   update_only     the frame's update and scene below with no painting, the floor of the two
//   full_frame      one frame of the aircraft and the gauges (WindowSession::step with 1/18 s
//                   passing), its scene, and the whole window painted by Renderer
//   changed_frame   the same frame, with only what changed repainted by PanelPainter
// The engine runs (started with its starter, then warmed up) with the master on, and the throttle
// is swept up and down every frame, so the tachometer, manifold pressure and engine gauge needles
// move from frame to frame. Times are CPU time; after the runs a table gives each frame's time as a
// multiple of the memcpy, against the targets: a full frame within 10 memcpys, a changed-only
// frame within one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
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
#include "tools/native_window.h"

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
      if (Status applied = apply_setting(setting.value(), session.host().aircraft()); !applied)
        return applied.error().message;
    }
    session.open(layout.value(), native_window_opener(PP_NATIVE_MODULE_DIR));
    if (!session.messages().empty()) return session.messages()[0].text;
    for (int frame = 0; frame < 18 * 5 && !session.host().aircraft().engine_running(); ++frame) session.step();
    if (!session.host().aircraft().engine_running()) return "the engine did not start";
    session.host().aircraft().set_input(Input::kStarter, 0);
    for (int second = 0; second < 120; ++second) session.step(1.0);  // oil warm, pressures steady
    return {};
  }

  // One frame: the throttle moved on along a sweep between 0.3 and 1 taking four seconds each way,
  // then the aircraft and every gauge by 1/18 s.
  void step() {
    sweep_ = std::fmod(sweep_ + 1.0 / (4 * WindowSession::kDefaultFramesPerSecond), 2.0);
    const double along = sweep_ < 1 ? sweep_ : 2 - sweep_;
    session.host().aircraft().set_input(Input::kThrottle, 0.3 + 0.7 * along);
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

BENCHMARK(memcpy_frame);
BENCHMARK(update_only);
BENCHMARK(full_frame);
BENCHMARK(changed_frame);

// The console's report, and each benchmark's best CPU time per frame for the table after it.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      auto [it, added] = best.emplace(run.run_name.function_name, seconds);
      if (!added && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> best;
};

// Each frame's best time as frames per second and as a multiple of the memcpy's, with its target.
void print_ratios(const std::map<std::string, double>& best) {
  auto memcpy_time = best.find("memcpy_frame");
  if (memcpy_time == best.end()) return;
  std::printf("\n%-14s %12s %10s %12s %8s\n", "frame", "time", "frames/s", "x memcpy", "target");
  for (const auto& [name, target] : {std::pair<std::string, double>{"memcpy_frame", 0}, {"update_only", 0},
                                     {"full_frame", 10}, {"changed_frame", 1}}) {
    auto found = best.find(name);
    if (found == best.end()) continue;
    const double ratio = found->second / memcpy_time->second;
    std::printf("%-14s %9.1f us %10.0f %12.2f", name.c_str(), found->second * 1e6, 1 / found->second, ratio);
    if (target > 0) std::printf("   <= %.0f %s", target, ratio <= target ? "met" : "missed");
    std::printf("\n");
  }
}

}  // namespace
}  // namespace pp

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  pp::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  pp::print_ratios(reporter.best);
  return 0;
}
