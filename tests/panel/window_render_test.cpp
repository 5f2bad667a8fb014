// Pictures of a panel window: the background, each gauge scaled into the box its line asks for,
// later lines over earlier ones, a stopped gauge crossed out, the same picture painted from the
// scene's JSON, and bitmaps converted once however many frames are painted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "host/loading/native_module.h"
#include "host/scene/bitmap_files.h"
#include "host/scene/render.h"
#include "tests/panel/window_test_support.h"

namespace pp::testing {
namespace {

constexpr uint32_t kBackground = 0x203040;
constexpr uint32_t kRpm = 154, kEngineRunning = 135;

uint32_t channel(uint32_t argb, int shift) { return argb >> shift & 0xFF; }

// Premultiplied `top` over an opaque background colour.
uint32_t over(uint32_t top, uint32_t background) {
  const uint32_t alpha = top >> 24;
  uint32_t out = 0xFF000000u;
  for (int shift : {0, 8, 16})
    out |= (channel(top, shift) + channel(background, shift) * (255 - alpha) / 255) << shift;
  return out;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16, 24}) {
    if (std::abs(static_cast<int>(channel(a, shift)) - static_cast<int>(channel(b, shift))) > tolerance) return false;
  }
  return true;
}

RenderedImage gauge_picture(const WindowSession& session, int index) {
  const PlacedGauge& g = session.gauges()[index];
  auto picture = render(build_scene(session.host(), g.id),
                        [&](uint32_t resource) { return session.host().image(g.id, resource); });
  EXPECT_TRUE(picture.ok()) << picture.error().message;
  return picture.ok() ? picture.value() : RenderedImage{};
}

RenderedImage panel_picture(const WindowSession& session) {
  Renderer renderer(session.bitmaps());
  auto picture = renderer.render(session.scene());
  EXPECT_TRUE(picture.ok()) << picture.error().message;
  return picture.ok() ? picture.value() : RenderedImage{};
}

// Whether each channel of `pixel` lies within the range the gauge's pixels around `p` (drawn over
// the background) span: scaling blends neighbouring pixels and makes no colour of its own.
// Nothing to say (nullopt) near the gauge's edge, or where `opaque_only` and a pixel there is not.
std::optional<bool> within_neighbours(uint32_t pixel, const RenderedImage& gauge, PixPoint p, int radius,
                                      bool opaque_only) {
  if (p.x < radius || p.y < radius || p.x + radius >= gauge.width || p.y + radius >= gauge.height) return {};
  for (int shift : {0, 8, 16}) {
    uint32_t low = 255, high = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        const uint32_t g = gauge.at(p.x + dx, p.y + dy);
        if (opaque_only && g >> 24 != 255) return {};
        const uint32_t c = channel(over(g, 0xFF000000u | kBackground), shift);
        low = std::min(low, c);
        high = std::max(high, c);
      }
    }
    const uint32_t c = channel(pixel, shift);
    if (c + 3 < low || c > high + 3) return false;
  }
  return true;
}

// Every panel pixel of the box shows the gauge's own picture scaled into it, over the background;
// `opaque_only` leaves out where the gauge is transparent (an earlier gauge shows through) and
// `skip` is a box drawn over this one.
void expect_gauge_in_box(const RenderedImage& panel, const RenderedImage& gauge, const PanelBox& box,
                         bool opaque_only, const PanelBox& skip = {}) {
  // Scaling up blends a pixel with its neighbours; scaling down with the pixels it gathers.
  const int radius = std::max(1, static_cast<int>(std::ceil(static_cast<double>(gauge.width) / box.width)));
  int checked = 0, wrong = 0;
  for (int y = box.y; y < box.y + box.height; ++y) {
    for (int x = box.x; x < box.x + box.width; ++x) {
      if (skip.contains({x, y})) continue;
      const PixPoint g = to_gauge_pixels(box, {gauge.width, gauge.height}, {x, y});
      const std::optional<bool> fits = within_neighbours(panel.at(x, y), gauge, g, radius, opaque_only);
      if (!fits) continue;
      ++checked;
      if (!*fits && ++wrong <= 5)
        ADD_FAILURE() << "panel (" << x << ", " << y << ") is " << std::hex << panel.at(x, y) << ", gauge ("
                      << std::dec << g.x << ", " << g.y << ") is " << std::hex << gauge.at(g.x, g.y);
    }
  }
  EXPECT_GT(checked, box.width * box.height / 2) << "too little of the box was checked";
  EXPECT_EQ(wrong, 0);
}

class WindowRender : public ::testing::Test {
 protected:
  // 800 x 600 pixels for 400 x 300 design units: every line's numbers count twice.
  WindowLayout layout() const {
    WindowLayout l;
    l.background = background_path().string();
    l.units_width = 400;
    l.gauges = {shipped_line(1, "SARN.RPM", "sarn.rpm", 10, 5, 226),
                shipped_line(2, "Lumo_Trim_Elevator", "Lumo_Trim_Elevator", 260, 20, 26),
                shipped_line(3, "Lumo_AP_Ind", "Lumo_AP_Ind", 200, 150)};
    return l;
  }
  std::filesystem::path background_path() const { return directory.path() / "panel.bmp"; }
  void SetUp() override { write_flat_bmp24(background_path(), 800, 600, kBackground); }

  TestDirectory directory{"window-render"};
};

TEST_F(WindowRender, EachGaugeIsDrawnInTheBoxItsLineAsksForLaterLinesOnTop) {
  WindowSession session;
  session.set_variable(kEngineRunning, 65535);
  session.set_variable(kRpm, 2400);
  session.open(layout(), open_window_module);
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  for (int i = 0; i < 3; ++i) session.step();
  ASSERT_EQ(session.width(), 800);
  ASSERT_EQ(session.height(), 600);
  const PanelBox tachometer{20, 10, 452, 452}, trim{520, 40, 52, 89}, lamp{400, 300, 128, 128};
  ASSERT_EQ(session.gauges()[0].box, tachometer);
  ASSERT_EQ(session.gauges()[1].box, trim);
  ASSERT_EQ(session.gauges()[2].box, lamp);

  const RenderedImage panel = panel_picture(session);
  ASSERT_EQ(panel.width, 800);
  expect_gauge_in_box(panel, gauge_picture(session, 0), tachometer, false, lamp);
  expect_gauge_in_box(panel, gauge_picture(session, 1), trim, false);
  expect_gauge_in_box(panel, gauge_picture(session, 2), lamp, true);
  for (PixPoint outside : {PixPoint{0, 0}, PixPoint{19, 100}, PixPoint{472, 100}, PixPoint{572, 60},
                           PixPoint{799, 599}, PixPoint{528, 428}})
    EXPECT_EQ(panel.at(outside.x, outside.y), 0xFF000000u | kBackground) << outside.x << ", " << outside.y;

  // Where the tachometer's own picture is opaque on its edge, the panel shows it on the box's
  // edge pixel and the background on the pixel beyond: the box starts and ends on the very pixel.
  const RenderedImage tach = gauge_picture(session, 0);
  const double scale = static_cast<double>(tachometer.width) / tach.width;
  int edges_checked = 0;
  for (int i = 0; i < tach.width; ++i) {
    const int across = tachometer.y + static_cast<int>((i + 0.5) * scale);
    const int down = tachometer.x + static_cast<int>((i + 0.5) * scale);
    const struct {
      bool opaque;
      PixPoint inside, outside;
    } edges[] = {
        {tach.at(0, i) >> 24 == 255, {tachometer.x, across}, {tachometer.x - 1, across}},
        {tach.at(tach.width - 1, i) >> 24 == 255, {tachometer.x + tachometer.width - 1, across},
         {tachometer.x + tachometer.width, across}},
        {tach.at(i, 0) >> 24 == 255, {down, tachometer.y}, {down, tachometer.y - 1}},
        {tach.at(i, tach.height - 1) >> 24 == 255, {down, tachometer.y + tachometer.height - 1},
         {down, tachometer.y + tachometer.height}},
    };
    for (const auto& e : edges) {
      if (!e.opaque || lamp.contains(e.inside) || lamp.contains(e.outside)) continue;
      ++edges_checked;
      EXPECT_NE(panel.at(e.inside.x, e.inside.y), 0xFF000000u | kBackground) << e.inside.x << ", " << e.inside.y;
      EXPECT_EQ(panel.at(e.outside.x, e.outside.y), 0xFF000000u | kBackground) << e.outside.x << ", " << e.outside.y;
    }
  }
  EXPECT_GT(edges_checked, 8);
}

TEST_F(WindowRender, TheNeedleLandsWhereTheLineScalesIt) {
  WindowSession session;
  session.set_variable(kEngineRunning, 65535);
  session.set_variable(kRpm, 2400);
  session.open(layout(), open_window_module);
  session.step();
  const PlacedGauge& tach = session.gauges()[0];
  const ElementState* needle = nullptr;
  for (const ElementState& s : session.host().elements(tach.id))
    if (s.kind() == kNeedleElement) needle = &s;
  ASSERT_NE(needle, nullptr);
  const PixPoint origin = session.host().background_offset(tach.id);
  // A point on the shaft, 70 gauge pixels out from the pivot.
  const double radians = needle->angle * 3.14159265358979323846 / 180.0;
  const double gx = origin.x + needle->element->position.x + 0.5 + 70 * std::cos(radians);
  const double gy = origin.y + needle->element->position.y + 0.5 + 70 * std::sin(radians);
  const RenderedImage at_2400 = gauge_picture(session, 0);
  const RenderedImage panel_2400 = panel_picture(session);

  session.set_variable(kRpm, 900);
  for (int i = 0; i < 40; ++i) session.step();
  const RenderedImage at_900 = gauge_picture(session, 0);
  const RenderedImage panel_900 = panel_picture(session);
  const int g_x = static_cast<int>(gx), g_y = static_cast<int>(gy);
  ASSERT_FALSE(near(at_2400.at(g_x, g_y), at_900.at(g_x, g_y), 60)) << "the point is on the needle at 2400 only";

  const int px = tach.box.x + static_cast<int>(gx * tach.box.width / tach.pixels.x);
  const int py = tach.box.y + static_cast<int>(gy * tach.box.height / tach.pixels.y);
  EXPECT_TRUE(near(panel_2400.at(px, py), over(at_2400.at(g_x, g_y), 0xFF000000u | kBackground), 40))
      << std::hex << panel_2400.at(px, py) << " against " << at_2400.at(g_x, g_y);
  EXPECT_FALSE(near(panel_900.at(px, py), panel_2400.at(px, py), 60)) << "the needle left the point";
}

TEST_F(WindowRender, AGaugeThatFaultsIsCrossedOutAndTheOthersCarryOn) {
  namespace fs = std::filesystem;
  const fs::path probe = directory.path() / "probe_unserved_slot.gau";
  fs::copy_file(dist_path("SARN.RPM"), probe);
  WindowLayout l = layout();
  l.gauges[0] = WindowGauge{4, probe.string(), "probe", GaugePlacement{10, 5, 150, {}}};
  WindowSession session;
  session.open(l, [&](const std::string& gau) -> Result<std::unique_ptr<LoadedModule>> {
    if (gau == probe.string()) return load_native_module(std::string(PROBE_DIR) + "/probe_unserved_slot.so", gau);
    return open_window_module(gau);
  });
  ASSERT_EQ(session.messages().size(), 1u);
  EXPECT_EQ(session.messages()[0].line, 4);
  EXPECT_NE(session.messages()[0].text.find("slot"), std::string::npos) << session.messages()[0].text;
  ASSERT_EQ(session.gauges().size(), 3u);
  EXPECT_TRUE(session.gauges()[0].stopped());
  const PanelBox probe_box = session.gauges()[0].box;
  EXPECT_EQ(probe_box.x, 20);
  EXPECT_EQ(probe_box.y, 10);
  EXPECT_EQ(probe_box.width, 300);
  ASSERT_GE(probe_box.height, 280);

  EXPECT_EQ(session.press({100, 100}).gauge, 0);  // a stopped gauge takes no input, and nothing breaks
  for (int i = 0; i < 3; ++i) session.step();
  EXPECT_EQ(session.host().elements(session.gauges()[1].id)[1].updates, 3) << "the others carry on";
  EXPECT_EQ(session.messages().size(), 1u) << "one message for the fault, not one a frame";
  const PanelScene scene = session.scene();
  EXPECT_TRUE(scene.gauges[0].stopped);
  EXPECT_FALSE(scene.gauges[1].stopped);

  const RenderedImage panel = panel_picture(session);
  for (int t : {30, 150, 270}) {  // along the cross's diagonal
    const uint32_t p = panel.at(20 + t, 10 + t);
    EXPECT_GT(channel(p, 16), 180u) << "red at " << t;
    EXPECT_LT(channel(p, 8), 90u) << "red at " << t;
  }
}

TEST_F(WindowRender, TheSceneAsJsonPaintsTheSamePictureFromTheFiles) {
  WindowSession session;
  session.set_variable(kEngineRunning, 65535);
  session.set_variable(kRpm, 1800);
  session.open(layout(), open_window_module);
  session.step();
  const PanelScene scene = session.scene();
  const std::string json = panel_scene_to_json(scene);
  EXPECT_NE(json.find("\"0x1000\""), std::string::npos) << "bitmaps named as inspect names them";
  auto read = panel_scene_from_json(json);
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_EQ(read.value().gauges.size(), scene.gauges.size());
  for (size_t i = 0; i < scene.gauges.size(); ++i) {
    EXPECT_EQ(read.value().gauges[i].box, scene.gauges[i].box);
    EXPECT_EQ(read.value().gauges[i].module, scene.gauges[i].module);
    EXPECT_EQ(read.value().gauges[i].scene.steps, scene.gauges[i].scene.steps);
  }
  BitmapFiles files;
  Renderer from_files([&](const BitmapKey& key) { return files.find(key); });
  auto painted = from_files.render(read.value());
  ASSERT_TRUE(painted.ok()) << painted.error().message;
  EXPECT_EQ(painted.value().argb, panel_picture(session).argb);
}

TEST(PanelSceneJson, RefusesWhatIsNotAPanelScene) {
  const std::string gauge =
      R"({"line": 1, "module": "a.gau", "gauge": "a", "box": [0, 0, 10, 10], "stopped": false,
          "scene": {"width": 10, "height": 10, "steps": [{"kind": "image", "resource": RESOURCE, "element": 0,
          "x": 0, "y": 0, "angle": 0, "pivot": [0, 0], "size": [0, 0]}]}})";
  auto panel = [&](const std::string& size, const std::string& resource) {
    std::string g = gauge;
    g.replace(g.find("RESOURCE"), 8, resource);
    return R"({"width": )" + size + R"(, "height": 10, "background": "", "gauges": [)" + g + "]}";
  };
  ASSERT_TRUE(panel_scene_from_json(panel("10", "\"0x1000\"")).ok());
  EXPECT_EQ(panel_scene_from_json(panel("10", "4096")).value().gauges[0].scene.steps[0].resource, 0x1000u);
  // A window where nothing opened: no size and no gauge.
  EXPECT_TRUE(panel_scene_from_json(R"({"width": 0, "height": 0, "background": "", "gauges": []})").ok());
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"[]", "not a JSON object"},
      {"{\"width\": 10", "not a JSON object"},
      {panel("0", "\"0x1000\""), "size is out of range"},
      {R"({"width": 0, "height": 0, "background": "", "gauges": [)" + gauge.substr(0, gauge.find("RESOURCE")) + "4096" +
           gauge.substr(gauge.find("RESOURCE") + 8) + "]}",
       "size is out of range"},
      {panel("100000", "\"0x1000\""), "size is out of range"},
      {panel("10", "\"0xZZ\""), "\"0xZZ\""},
      {panel("10", "\"4096\""), "\"4096\""},
      {panel("10", "-1"), "malformed"},
      {R"({"width": 10, "height": 10, "background": ""})", "malformed"},
  };
  for (const auto& c : cases) {
    auto read = panel_scene_from_json(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_NE(read.error().message.find(c.says), std::string::npos) << read.error().message;
  }
}

std::string error_of(const Status& status) { return status ? std::string() : status.error().message; }

// Two gauges of a panel scene, with numbers that must come back bit for bit and names that are not
// UTF-8.
PanelScene two_gauge_scene() {
  PanelScene scene{.width = 640, .height = 480, .background = "/panels/back ground.bmp"};
  DrawStep face{.kind = DrawStep::kImage, .resource = 0x1000, .x = 9, .y = -0.0};
  DrawStep needle{.kind = DrawStep::kNeedle, .resource = 0x2003, .element = 1, .x = 150.25, .y = 1e-300,
                  .angle = 269.3023548964368, .pivot_x = 3, .pivot_y = 40};
  DrawStep flag{.kind = DrawStep::kFailureFlag, .x = 1e300, .width = 300, .height = 302};
  scene.gauges.push_back({.line = 21, .module = "/gauges/SARN.MP.gau", .gauge = "sarn.mp",
                          .box = {176, 22, 190, 190}, .scene = {302, 302, {face, needle}}});
  scene.gauges.push_back({.line = 22, .module = "/gauges/caf\xe9.gau", .gauge = "\"quoted\"\n",
                          .box = {-5, 0, 1, 16384}, .scene = {300, 302, {flag}}, .stopped = true});
  return scene;
}

TEST(PanelSceneJson, ReadsBackBitForBitCompactOrIndented) {
  PanelScene scene = two_gauge_scene();
  for (JsonLayout layout : {JsonLayout::kCompact, JsonLayout::kIndented}) {
    auto read = panel_scene_from_json(panel_scene_to_json(scene, layout));
    ASSERT_TRUE(read.ok()) << read.error().message;
    PanelScene expected = scene;
    expected.gauges[1].module = "/gauges/caf\xef\xbf\xbd.gau";  // replaced, not refused
    EXPECT_EQ(read.value(), expected);
    EXPECT_TRUE(std::signbit(read.value().gauges[0].scene.steps[0].y)) << "-0 stays -0";
  }
  EXPECT_EQ(panel_scene_to_json(scene, JsonLayout::kCompact).find('\n'), std::string::npos);
  EXPECT_NE(panel_scene_to_json(scene).find("\n \"gauges\": [\n"), std::string::npos) << "indented for people";
  // A number JSON cannot hold is not a scene when read.
  scene.gauges[0].scene.steps[1].angle = std::nan("");
  EXPECT_FALSE(panel_scene_from_json(panel_scene_to_json(scene, JsonLayout::kCompact)).ok());
}

TEST(PanelSceneJson, ChangesCarryTheGaugesThatChangedAlone) {
  PanelScene before = two_gauge_scene();
  before.gauges[1].module = "/gauges/cafe.gau";  // a name that reads back as it is
  PanelScene now = before;
  now.gauges[1].scene.steps[0].angle = 12.5;
  auto changes = panel_scene_changes_to_json(before, now);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->find("sarn.mp"), std::string::npos) << "the gauge that stayed is not sent: " << *changes;
  PanelScene held = before;
  ASSERT_EQ(error_of(apply_panel_scene_changes(held, *changes)), "");
  EXPECT_EQ(held, now);
  EXPECT_EQ(panel_scene_changes_to_json(now, now), R"({"gauges":[]})");

  // What changes beyond the gauges goes whole.
  const auto whole = [&](auto&& change) {
    PanelScene other = before;
    change(other);
    return !panel_scene_changes_to_json(before, other);
  };
  EXPECT_TRUE(whole([](PanelScene& s) { s.width = 641; }));
  EXPECT_TRUE(whole([](PanelScene& s) { s.height = 479; }));
  EXPECT_TRUE(whole([](PanelScene& s) { s.background.clear(); }));
  EXPECT_TRUE(whole([](PanelScene& s) { s.gauges.pop_back(); }));

  const std::string gauge =
      R"("line":1,"module":"a.gau","gauge":"a","box":[0,0,10,10],"stopped":false,"scene":{"width":10,"height":10,"steps":[]})";
  const struct {
    std::string text;
    const char* says;
  } refused[] = {
      {"[]", "not a JSON object"},
      {R"({"gauges":[{"index":2,)" + gauge + "}]}", "name gauge 2 of 2"},
      {R"({"gauges":[{"index":-1,)" + gauge + "}]}", "name gauge -1 of 2"},
      {R"({"gauges":[{"index":0.5,)" + gauge + "}]}", "name gauge 0.5 of 2"},
      {R"({"gauges":[{)" + gauge + "}]}", "malformed"},
      {R"({"gauges":[{"index":0,"line":1}]})", "malformed"},
      {R"({"gauges":{}})", "malformed"},
      // The first change fits, the second does not: nothing is taken.
      {R"({"gauges":[{"index":0,)" + gauge + R"(},{"index":1,"line":1,"module":"b","gauge":"b","box":[0,0,-1,1],"stopped":false,"scene":{"width":1,"height":1,"steps":[]}}]})",
       "its box's size is out of range"},
  };
  for (const auto& c : refused) {
    PanelScene kept = before;
    const std::string error = error_of(apply_panel_scene_changes(kept, c.text));
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(kept, before) << c.text;
  }
}

TEST_F(WindowRender, BitmapsAreConvertedOncePerFileAndResourceNotPerFrame) {
  WindowSession session;
  WindowLayout l = layout();
  l.gauges.push_back(shipped_line(4, "Lumo_AP_Ind", "Lumo_AP_Ind", 0, 0));  // the same module again
  session.open(l, open_window_module);
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  std::map<BitmapKey, int> looked_up;
  Renderer renderer([&](const BitmapKey& key) {
    ++looked_up[key];
    return session.bitmap(key);
  });
  for (int frame = 0; frame < 4; ++frame) {
    session.step();
    ASSERT_TRUE(renderer.render(session.scene()).ok());
  }
  EXPECT_TRUE(looked_up.count({background_path().string(), kWholeFile}));
  EXPECT_TRUE(looked_up.count({dist_path("Lumo_AP_Ind"), 0x1000}));
  EXPECT_TRUE(looked_up.count({dist_path("SARN.RPM"), 0x1000})) << "every module has its own 0x1000";
  for (const auto& [key, times] : looked_up) EXPECT_EQ(times, 1) << key.file << " " << resource_name(key.resource);
}

TEST_F(WindowRender, ABackgroundThatCannotBeReadIsReportedAndTheGaugesStillShow) {
  const struct {
    const char* what;
    std::string contents;  // empty: no file at all
    const char* says;
  } cases[] = {
      {"missing", "", "cannot open"},
      {"not a bitmap", "[Window00]\n", "panel.bmp"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(background_path());
    if (!c.contents.empty()) std::ofstream(background_path()) << c.contents;
    WindowLayout l = layout();
    l.background_line = 12;
    WindowSession session;
    session.open(l, open_window_module);
    ASSERT_EQ(session.messages().size(), 1u) << c.what;
    EXPECT_EQ(session.messages()[0].line, 12);
    EXPECT_NE(session.messages()[0].text.find(c.says), std::string::npos) << session.messages()[0].text;
    EXPECT_EQ(session.gauges().size(), 3u);
    EXPECT_EQ(session.gauges()[0].box, (PanelBox{10, 5, 226, 226})) << "units are pixels without a background";
    EXPECT_EQ(session.width(), 400) << "the design size";
    EXPECT_TRUE(Renderer(session.bitmaps()).render(session.scene()).ok());
  }
}

}  // namespace
}  // namespace pp::testing
