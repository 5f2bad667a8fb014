// What the live page needs of a running panel window, whichever engine runs its gauges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/readers/result.h"
#include "host/scene/render.h"

namespace pp {

struct DriverReading {
  std::string name;
  std::string unit;
  std::string description;
  double value = 0;
  double min = 0, max = 1, step = 0.01;  // the range a slider offers
  bool settable = false;                 // an input or reading the page may set
};

struct DriverFailure {
  uint32_t key = 0;
  std::string name;
  bool active = false;
};

struct DriverGauge {
  std::string gauge;        // the name it declares
  std::string path;         // its module file
  int x = 0, y = 0, width = 0, height = 0;  // its box in panel pixels
  int source_width = 0, source_height = 0;  // the size of its own picture
  bool stopped = false;
};

enum class MouseAction { kPress, kMove, kRelease };

struct DriverMouse {
  std::string gauge;       // the gauge that took the event, or empty
  int area = -1;
};

struct DriverHover {
  std::string gauge;       // the gauge under the point, or empty
  int area = -1;
  std::string cursor = "none";  // none, up, down, left, right, hand
  std::string help;
};

class PanelDriver {
 public:
  virtual ~PanelDriver() = default;

  virtual std::string engine() const = 0;
  virtual std::string title() const = 0;
  // Advances the aircraft by `seconds` (0 while paused) and runs one frame of every gauge.
  virtual Status step(double seconds) = 0;
  virtual Result<RenderedImage> render() = 0;
  virtual Result<DriverMouse> mouse(MouseAction action, int x, int y) = 0;
  virtual DriverHover hover(int x, int y) = 0;

  virtual std::vector<DriverGauge> gauges() = 0;
  virtual std::vector<DriverReading> readings() = 0;
  virtual Status set(const std::string& name, double value) = 0;
  virtual std::vector<DriverFailure> failures() = 0;
  virtual Status set_failure(uint32_t key, bool active) = 0;

  // What happened since the last call, as lines for the page's logs.
  virtual std::vector<std::string> take_key_events() = 0;
  virtual std::vector<std::string> take_service_calls() = 0;
  // Lines of the panel that could not be loaded, gauges stopped after a fault.
  virtual std::vector<std::string> problems() = 0;
};

}  // namespace pp
