// Painting only what changed: frames of the example panel, with gauges added over it (a probe that
// faults when clicked, an unscaled lamp over a dial), are painted incrementally, by a renderer that
// keeps its gauges' pictures, and by a fresh one, and the pictures must agree pixel for pixel after
// every frame while the needles move, a lever is clicked, a gauge stops, a box moves and the list
// of gauges changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "host/aircraft/setting.h"
#include "host/loading/native_module.h"
#include "host/panel/window_layout.h"
#include "host/scene/panel_painter.h"
#include "tests/panel/window_test_support.h"

namespace pp::testing {
namespace {

int area(const std::vector<PanelBox>& boxes) {
  int sum = 0;
  for (const PanelBox& b : boxes) sum += b.width * b.height;
  return sum;
}

class PanelPainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A build that has not built the gauges natively (nor been pointed at a build that has).
    if (!std::filesystem::exists(std::string(PP_NATIVE_MODULE_DIR) + "/SARN.RPM.so"))
      GTEST_SKIP() << "needs the native builds of the gauges in " << PP_NATIVE_MODULE_DIR;
    const std::filesystem::path cfg = std::filesystem::path(PP_SOURCE_DIR) / "examples/panel/panel.cfg";
    auto config = panel::read_panel_config(cfg);
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto laid_out = layout_window(config.value(), 0, PP_DIST_DIR);
    ASSERT_TRUE(laid_out.ok()) << laid_out.error().message;
    layout = laid_out.value();
    ASSERT_EQ(layout.gauges.size(), 10u);
    ASSERT_TRUE(std::filesystem::exists(layout.background)) << layout.background;
    // Over the manifold pressure dial and the tachometer, scaled down: a probe whose mouse handler
    // faults. Over the fuel dial, at its own size: the autopilot lamp again.
    std::filesystem::copy_file(dist_path("SARN.RPM"), probe_path());
    layout.gauges.push_back(WindowGauge{40, probe_path().string(), "probe", GaugePlacement{330, 120, 120, {}}});
    layout.gauges.push_back(shipped_line(41, "Lumo_AP_Ind", "Lumo_AP_Ind", 770, 180));
  }

  std::filesystem::path probe_path() const { return directory.path() / "probe.gau"; }

  Result<std::unique_ptr<LoadedModule>> open(const std::string& gau) const {
    if (gau == probe_path().string())
      return load_native_module(std::string(PROBE_DIR) + "/probe_handler_trap.so", gau);
    return open_window_module(gau);
  }

  void set(WindowSession& session, const std::string& text) {
    auto setting = parse_setting(text);
    ASSERT_TRUE(setting.ok()) << text;
    ASSERT_TRUE(apply_setting(setting.value(), session.host().aircraft_source(), session.host().variables()).ok()) << text;
  }

  // Paints `scene` both ways and compares; returns the rectangles the painter repainted. The full
  // picture comes from a renderer of its own, with no surface kept from an earlier frame.
  std::vector<PanelBox> paint_and_compare(const PanelScene& scene, const std::string& when) {
    auto damage = painter.paint(scene);
    EXPECT_TRUE(damage.ok()) << when << ": " << damage.error().message;
    Renderer renderer([this](const BitmapKey& key) { return session.bitmap(key); });
    auto full = renderer.render(scene);
    EXPECT_TRUE(full.ok()) << when << ": " << full.error().message;
    // The renderer that lives through every frame, keeping its gauges' pictures, paints the same.
    Status kept = kept_renderer.render(scene, kept_picture);
    EXPECT_TRUE(kept.ok()) << when << ": " << kept.error().message;
    if (!damage.ok() || !full.ok() || !kept.ok()) return {};
    const RenderedImage& expected = full.value();
    EXPECT_TRUE(kept_picture.argb == expected.argb) << when << ": the kept renderer's picture differs";
    EXPECT_EQ(painter.width(), expected.width);
    EXPECT_EQ(painter.height(), expected.height);
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height; ++y) {
      for (int x = 0; x < expected.width; ++x) {
        if (painter.at(x, y) == expected.at(x, y)) continue;
        if (++wrong <= 3)
          first << " (" << x << ", " << y << ") " << std::hex << painter.at(x, y) << " not " << expected.at(x, y)
                << std::dec;
      }
    }
    EXPECT_EQ(wrong, 0) << when << ":" << first.str();
    for (const PanelBox& b : damage.value()) {
      EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.width > 0 && b.height > 0 && b.x + b.width <= scene.width &&
                  b.y + b.height <= scene.height)
          << when << ": damage outside the window";
    }
    return damage.value();
  }

  TestDirectory directory{"panel-painter"};
  WindowLayout layout;
  WindowSession session;
  PanelPainter painter{[this](const BitmapKey& key) { return session.bitmap(key); }};
  Renderer kept_renderer{[this](const BitmapKey& key) { return session.bitmap(key); }};
  RenderedImage kept_picture;
};

TEST_F(PanelPainterTest, RepaintingWhatChangedGivesTheFullPictureFrameAfterFrame) {
  for (const char* s : {"electrical_power=on", "fuel_f=40", "fuel_c=30", "fuel_r=20", "gear_handle=down",
                        "gear_position=100", "primer=3", "mixture=1", "throttle=0.1", "magnetos=on", "starter=on"})
    set(session, s);
  session.open(layout, [this](const std::string& gau) { return open(gau); });
  ASSERT_EQ(session.gauges().size(), layout.gauges.size()) << "every line of the window opened";
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  const int window = session.width() * session.height();

  session.step();
  const std::vector<PanelBox> first = paint_and_compare(session.scene(), "first frame");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(area(first), window) << "the first frame paints everything";

  // Cranking and running up: the needles move while most of the panel stays.
  int moving_frames = 0;
  for (int frame = 0; frame < 60; ++frame) {
    if (frame == 20) set(session, "starter=off");
    set(session, "throttle=" + std::to_string(0.1 + 0.8 * frame / 60));
    session.step(0.25);
    const std::vector<PanelBox> damage = paint_and_compare(session.scene(), "frame " + std::to_string(frame));
    if (!damage.empty()) ++moving_frames;
    EXPECT_LT(area(damage), window / 2) << "frame " << frame;
  }
  EXPECT_GT(moving_frames, 30);
  ASSERT_TRUE(builtin_model(session.host()).engine_running());

  // Nothing moves between two frames with no time passing: nothing is repainted.
  session.step(0);
  paint_and_compare(session.scene(), "a still frame");
  session.step(0);
  EXPECT_TRUE(paint_and_compare(session.scene(), "the same frame again").empty());

  // The gear lever clicked up, and the autopilot lamp (both copies) switched on.
  ASSERT_EQ(session.press({62, 378}).gauge, 5);
  session.release();
  set(session, "autopilot_master=on");
  for (int frame = 0; frame < 4; ++frame) {
    session.step();
    paint_and_compare(session.scene(), "after the lever, frame " + std::to_string(frame));
  }

  // The probe faults in its mouse handler: it is crossed out over the two dials it covers.
  const PanelMouse click = session.press({349, 144});
  session.release();
  ASSERT_EQ(click.gauge, 10);
  ASSERT_TRUE(session.gauges()[10].stopped());
  session.step();
  const std::vector<PanelBox> crossed = paint_and_compare(session.scene(), "the probe stopped");
  EXPECT_FALSE(crossed.empty());
  for (int frame = 0; frame < 4; ++frame) {
    session.step(0.25);
    paint_and_compare(session.scene(), "after the fault, frame " + std::to_string(frame));
  }

  // A box moved (its old place shows what was under it) and a gauge taken away.
  PanelScene moved = session.scene();
  moved.gauges[4].box.x += 37;
  moved.gauges[4].box.y += 11;
  const std::vector<PanelBox> damage = paint_and_compare(moved, "a box moved");
  EXPECT_GT(area(damage), 0);
  EXPECT_LT(area(damage), window / 4);
  moved.gauges.erase(moved.gauges.begin() + 3);
  EXPECT_EQ(area(paint_and_compare(moved, "a gauge taken away")), window);
}

// A table of needle moves, each painted on from the last and compared with a full redraw: the
// picture is the same, and nothing outside the moved gauge's box is repainted (a creep, a full
// turn, needles under a later gauge, several needles of a gauge at once).
TEST_F(PanelPainterTest, EachNeedleMoveOfATableRepaintsOnlyItsGaugeAndGivesTheFullPicture) {
  session.open(layout, [this](const std::string& gau) { return open(gau); });
  ASSERT_EQ(session.gauges().size(), layout.gauges.size()) << "every line of the window opened";
  session.step();
  PanelScene scene = session.scene();
  paint_and_compare(scene, "first frame");
  struct Move {
    const char* what;
    size_t gauge;       // every needle of it turns
    double degrees;
    bool small;         // repaints at most a quarter of the box
  };
  const Move moves[] = {
      {"the tachometer's needle creeps by a thousandth of a degree", 1, 0.001, true},
      {"the tachometer's needle turns by 10 degrees", 1, 10, false},
      {"the tachometer's needle creeps back by a tenth of a degree", 1, -0.1, true},
      {"the manifold pressure needle swings half a turn under the probe", 0, 180, false},
      {"the engine gauge's three needles turn together", 2, 25, false},
      {"the fuel needles turn under the lamp", 3, -40, false},
      {"the tachometer's needle turns a whole turn", 1, 360, false},
      {"the tachometer's needle turns by 1/3 of a degree", 1, 1.0 / 3, true},
  };
  for (const Move& move : moves) {
    ASSERT_LT(move.gauge, scene.gauges.size());
    PlacedScene& gauge = scene.gauges[move.gauge];
    int turned = 0;
    for (DrawStep& step : gauge.scene.steps) {
      if (step.kind != DrawStep::kNeedle) continue;
      step.angle += move.degrees;
      ++turned;
    }
    ASSERT_GT(turned, 0) << move.what;
    const std::vector<PanelBox> damage = paint_and_compare(scene, move.what);
    const PanelBox& box = gauge.box;
    for (const PanelBox& b : damage) {
      EXPECT_TRUE(b.x >= box.x && b.y >= box.y && b.x + b.width <= box.x + box.width &&
                  b.y + b.height <= box.y + box.height)
          << move.what << ": repainted beyond the gauge";
    }
    if (move.small) {
      EXPECT_LE(4 * area(damage), box.width * box.height) << move.what;
    }
  }
}

TEST_F(PanelPainterTest, AMissingBitmapIsAnErrorAndTheNextFrameRepaintsEverything) {
  session.open(layout, [this](const std::string& gau) { return open(gau); });
  ASSERT_EQ(session.gauges().size(), layout.gauges.size()) << "every line of the window opened";
  session.step();
  paint_and_compare(session.scene(), "first frame");
  PanelScene broken = session.scene();
  broken.gauges[2].scene.steps.push_back(DrawStep{DrawStep::kImage, 0x7777, 9, 0, 0});
  auto failed = painter.paint(broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("0x7777"), std::string::npos) << failed.error().message;
  EXPECT_EQ(area(paint_and_compare(session.scene(), "after the error")), session.width() * session.height());
}

}  // namespace
}  // namespace pp::testing
