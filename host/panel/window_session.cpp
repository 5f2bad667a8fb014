#include "host/panel/window_session.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/base/message.h"
#include "host/scene/bitmap_files.h"
#include "host/scene/scene.h"

namespace pp {

namespace {
bool positive(std::optional<double> size) { return !size || *size > 0; }
}  // namespace

WindowSession::WindowSession(double frames_per_second) : frames_per_second_(frames_per_second) {}
WindowSession::~WindowSession() = default;

void WindowSession::open(const WindowLayout& layout, const ModuleOpener& open_module) {
  // Readings nobody set stand where the aircraft at rest has them, from the first frame on.
  host_.aircraft_source().settle_unset_tokens();
  messages_.insert(messages_.end(), layout.problems.begin(), layout.problems.end());
  warnings_.insert(warnings_.end(), layout.warnings.begin(), layout.warnings.end());
  PixPoint background_pixels{0, 0};
  if (!layout.background.empty()) {
    auto image = read_background(layout.background);
    if (image) {
      background_ = std::move(image).value();
      background_path_ = layout.background;
      background_pixels = {background_->width, background_->height};
    } else {
      messages_.push_back({layout.background_line, "background " + image.error().message});
    }
  }
  const WindowScale scale = window_scale(background_pixels, layout.units_width, layout.units_height);
  if (auto stretched = stretched_units(background_pixels, layout.units_width, layout.units_height))
    warnings_.push_back({layout.background_line, *stretched});
  // What a box is measured against: the background, else the design size.
  const PixPoint window = background_ ? background_pixels
                                      : PixPoint{static_cast<int>(std::clamp(layout.units_width.value_or(0.0), 0.0, 1e6)),
                                                 static_cast<int>(std::clamp(layout.units_height.value_or(0.0), 0.0, 1e6))};
  for (const WindowGauge& line : layout.gauges) {
    if (!positive(line.placement.width) || !positive(line.placement.height)) {
      messages_.push_back({line.line, "a gauge's width and height must be more than 0"});
      continue;
    }
    // A line that sets both sides is measured before its module is loaded.
    if (line.placement.width && line.placement.height) {
      if (auto oversized = oversized_box(place_gauge(line.placement, {1, 1}, scale), window)) {
        messages_.push_back({line.line, *oversized});
        continue;
      }
    }
    if (!load_gauge(line, open_module)) continue;
    PlacedGauge& placed = gauges_.back();
    placed.pixels = picture_size(placed);
    placed.box = place_gauge(line.placement, placed.pixels, scale);
    if (auto oversized = oversized_box(placed.box, window)) {
      messages_.push_back({line.line, *oversized});
      (void)host_.unload(placed.id);
      gauges_.pop_back();
      continue;
    }
    if (background_ && off_background(placed.box, background_pixels)) {
      warnings_.push_back({line.line, "the gauge lies wholly off the background (" + std::to_string(background_pixels.x) +
                                          "x" + std::to_string(background_pixels.y) + " pixels): its box is at (" +
                                          std::to_string(placed.box.x) + ", " + std::to_string(placed.box.y) + "), " +
                                          std::to_string(placed.box.width) + "x" + std::to_string(placed.box.height)});
    }
  }
  warn_of_placements(layout, window);
  const auto by_line = [](const WindowMessage& a, const WindowMessage& b) { return a.line < b.line; };
  std::stable_sort(messages_.begin(), messages_.end(), by_line);
  std::stable_sort(warnings_.begin(), warnings_.end(), by_line);

  // The background sets the panel's size; without one, the design size or else the gauges' extent.
  if (background_) {
    width_ = background_->width;
    height_ = background_->height;
    return;
  }
  for (const PlacedGauge& g : gauges_) {
    width_ = std::max(width_, g.box.x + g.box.width);
    height_ = std::max(height_, g.box.y + g.box.height);
  }
  if (layout.units_width && *layout.units_width > 0) width_ = static_cast<int>(std::min(*layout.units_width, 16384.0));
  if (layout.units_height && *layout.units_height > 0)
    height_ = static_cast<int>(std::min(*layout.units_height, 16384.0));
}

void WindowSession::warn_of_placements(const WindowLayout& layout, PixPoint window) {
  const std::string what = background_ ? "background" : "window";
  const auto size = [](int w, int h) { return std::to_string(w) + "x" + std::to_string(h); };
  for (size_t i = 0; i < gauges_.size(); ++i) {
    const PlacedGauge& g = gauges_[i];
    if (window.x > 0 && window.y > 0 && partly_off(g.box, window)) {
      warnings_.push_back({g.line, "the gauge lies partly off the " + what + " (" + size(window.x, window.y) +
                                       " pixels): its box is at (" + std::to_string(g.box.x) + ", " +
                                       std::to_string(g.box.y) + "), " + size(g.box.width, g.box.height)});
    }
    for (const WindowGauge& line : layout.gauges) {
      if (line.line != g.line) continue;
      if (auto distorted = distorted_shape(line.placement, g.pixels)) warnings_.push_back({g.line, *distorted});
      break;
    }
    // Each pair once, on the later line, which draws over the earlier.
    for (size_t j = 0; j < i; ++j) {
      const PlacedGauge& under = gauges_[j];
      if (auto shared = overlap(under.box, g.box)) {
        warnings_.push_back({g.line, "the gauge's box overlaps the one of line " + std::to_string(under.line) + " (" +
                                         under.name + ") by " + size(shared->width, shared->height) +
                                         " pixels, and is drawn over it"});
      }
    }
  }
}

bool WindowSession::load_gauge(const WindowGauge& line, const ModuleOpener& open_module) {
  auto module = open_module(line.module_path);
  if (!module) return report(line.line, module.error());
  auto id = host_.load(std::move(module).value());
  if (!id) return report(line.line, id.error());
  const std::string declared = host_.gauge_name(id.value());
  if (!line.any_name && declared != line.gauge_name) {
    const std::string file = std::filesystem::path(line.module_path).filename().string();
    messages_.push_back({line.line, concat(file, " declares the gauge ", Quoted{declared}, ", not ",
                                           Quoted{line.gauge_name}, " (gauge names match exactly)")});
    (void)host_.unload(id.value());
    return false;
  }
  PlacedGauge placed;
  placed.id = id.value();
  placed.line = line.line;
  placed.module_path = line.module_path;
  placed.name = declared;
  gauges_.push_back(std::move(placed));
  if (Status started = host_.start(gauges_.back().id); !started) stop(gauges_.back(), started.error());
  return true;
}

bool WindowSession::report(int line, const Error& error) {
  messages_.push_back({line, error.message});
  return false;
}

void WindowSession::stop(PlacedGauge& gauge, const Error& error) {
  gauge.fault = error.message;
  messages_.push_back({gauge.line, gauge.fault});
}

// The gauge's own picture: its installed background; before install (a gauge that stopped
// early), the size of its background bitmap, so its box still shows where it stands.
PixPoint WindowSession::picture_size(const PlacedGauge& gauge) const {
  const PixPoint size = host_.gauge_size(gauge.id);
  if (size.x > 0 && size.y > 0) return size;
  auto image = host_.module(gauge.id).bitmap(0x1000);
  if (image) return {image.value().width, image.value().height};
  return {0, 0};
}

void WindowSession::set_variable(uint32_t token, double value) { host_.variables().set(token, value); }
void WindowSession::register_named(const std::string& name, double value) { host_.variables().register_named(name, value); }
void WindowSession::send_key_event(KeyEvent event) { host_.send_key_event(event); }
void WindowSession::set_failure(uint32_t key, bool active) { host_.set_failure(key, active); }

void WindowSession::step(double seconds) {
  host_.advance(seconds);
  for (PlacedGauge& g : gauges_) {
    if (g.stopped()) continue;
    if (Status ran = host_.frame(g.id); !ran) stop(g, ran.error());
  }
}

void WindowSession::run_for(double seconds) {
  const double frame = 1.0 / frames_per_second_;
  // Whole frames are counted, not subtracted, so no rounding adds or loses one.
  const double whole = std::floor(seconds / frame + 1e-9);
  for (double i = 0; i < whole; ++i) step(frame);
  if (const double rest = seconds - whole * frame; rest > 1e-9) step(rest);
}

int WindowSession::gauge_at(PixPoint p) const {
  std::vector<PanelBox> boxes;
  boxes.reserve(gauges_.size());
  for (const PlacedGauge& g : gauges_) boxes.push_back(g.box);
  return topmost_at(boxes, p);
}

// Sends a press (a click that captures the area under it) or a held button's move to the gauge.
PanelMouse WindowSession::deliver(int index, PixPoint p, bool press) {
  PanelMouse m;
  if (index < 0) return m;
  PlacedGauge& g = gauges_[index];
  m.gauge = index;
  m.point = to_gauge_pixels(g.box, g.pixels, p);
  if (g.stopped()) return m;
  auto outcome = press ? host_.press(g.id, m.point) : host_.drag(g.id, m.point);
  if (!outcome) stop(g, outcome.error());
  else m.outcome = outcome.value();
  return m;
}

PanelMouse WindowSession::press(PixPoint p) {
  pressed_ = gauge_at(p);
  host_.release();
  return deliver(pressed_, p, true);
}

PanelMouse WindowSession::move(PixPoint p) { return deliver(pressed_, p, false); }

PanelMouse WindowSession::click(PixPoint p) {
  pressed_ = -1;
  host_.release();
  PanelMouse m;
  m.gauge = gauge_at(p);
  if (m.gauge < 0) return m;
  PlacedGauge& g = gauges_[m.gauge];
  m.point = to_gauge_pixels(g.box, g.pixels, p);
  if (g.stopped()) return m;
  auto outcome = host_.mouse(g.id, m.point, kMouseLeftClick);
  if (!outcome) stop(g, outcome.error());
  else m.outcome = outcome.value();
  return m;
}

PanelMouse WindowSession::grab(PixPoint p) {
  pressed_ = gauge_at(p);
  host_.release();
  PanelMouse m;
  m.gauge = pressed_;
  if (m.gauge < 0) return m;
  PlacedGauge& g = gauges_[m.gauge];
  m.point = to_gauge_pixels(g.box, g.pixels, p);
  if (!g.stopped()) host_.capture(g.id, m.point);
  return m;
}

void WindowSession::release() {
  pressed_ = -1;
  host_.release();
}

PanelHover WindowSession::hover(PixPoint p) const {
  PanelHover h;
  h.gauge = gauge_at(p);
  if (h.gauge < 0) return h;
  const PlacedGauge& g = gauges_[h.gauge];
  h.point = to_gauge_pixels(g.box, g.pixels, p);
  h.hover.over_gauge = true;
  if (!g.stopped()) {
    h.hover = host_.hover(g.id, h.point);
    h.hover.over_gauge = true;  // the point is in the gauge's box, whatever its own pixels say
  }
  return h;
}

PanelScene WindowSession::scene() const {
  PanelScene panel;
  panel.width = width_;
  panel.height = height_;
  panel.background = background_path_;
  for (const PlacedGauge& g : gauges_) {
    PlacedScene placed;
    placed.line = g.line;
    placed.module = g.module_path;
    placed.gauge = g.name;
    placed.box = g.box;
    placed.stopped = g.stopped();
    // A gauge that stopped before its tree was installed has nothing of its own to show.
    if (host_.gauge_size(g.id).x > 0) placed.scene = build_scene(host_, g.id);
    panel.gauges.push_back(std::move(placed));
  }
  return panel;
}

const Image* WindowSession::bitmap(const BitmapKey& key) const {
  if (key.resource == kWholeFile) return key.file == background_path_ && background_ ? &*background_ : nullptr;
  for (const PlacedGauge& g : gauges_) {
    if (g.module_path == key.file) {
      if (const Image* image = host_.image(g.id, key.resource)) return image;
    }
  }
  return nullptr;
}

BitmapLookup WindowSession::bitmaps() const {
  return [this](const BitmapKey& key) { return bitmap(key); };
}

}  // namespace pp
