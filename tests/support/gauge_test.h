// Loads a shipped gauge into a fresh host with the loader of this build: natively the native build
// of the gauge with the bitmaps of its .gau, in the 32-bit stand-in the .gau itself. The same
// tests therefore run against our sources and against the exact bytes in dist/.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/loading/loaded_module.h"
#include "host/services/panel_host.h"

namespace pp::testing {

// The built-in model behind a host that runs it, for what only the model has (whether its engine
// runs); a test that set another source has none.
inline Aircraft& builtin_model(PanelHost& host) {
  auto* builtin = dynamic_cast<BuiltinAircraft*>(&host.aircraft_source());
  if (builtin == nullptr) throw std::logic_error("the host runs another aircraft source than the built-in model");
  return builtin->model();
}

std::string dist_path(const std::string& module);
Result<std::unique_ptr<LoadedModule>> open_shipped_module(const std::string& module);
// Module names of every gauge of this build, in build order.
std::vector<std::string> shipped_modules();

class GaugeTest : public ::testing::Test {
 protected:
  // Loads the module; the test stops if it does not load.
  void load(const std::string& module);
  // query, install and initialize.
  void start();
  void update(int times = 1);

  const ElementState& element(size_t index_in_draw_order) const;
  std::vector<std::string> calls() const { return host.call_texts(gauge); }

  PanelHost host;
  GaugeId gauge = -1;
};

}  // namespace pp::testing
