#include "tests/support/gauge_test.h"

#include <sstream>

#if defined(_WIN32)
#include "host/loading/windows_module.h"
#elif defined(__i386__)
#include "host/loading/pe_module.h"
#else
#include "host/loading/native_module.h"
#endif

namespace pp::testing {

std::string dist_path(const std::string& module) { return std::string(PP_DIST_DIR) + "/" + module + ".gau"; }

Result<std::unique_ptr<LoadedModule>> open_shipped_module(const std::string& module) {
#if defined(_WIN32)
  return load_windows_module(dist_path(module));
#elif defined(__i386__)
  return load_pe_module(dist_path(module));
#else
  return load_native_module(std::string(PP_NATIVE_MODULE_DIR) + "/" + module + ".so", dist_path(module));
#endif
}

std::vector<std::string> shipped_modules() {
  std::vector<std::string> names;
  std::stringstream list(PP_GAUGE_MODULES);
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

void GaugeTest::load(const std::string& module) {
  auto opened = open_shipped_module(module);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto loaded = host.load(std::move(opened).value());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  gauge = loaded.value();
}

void GaugeTest::start() {
  Status started = host.start(gauge);
  ASSERT_TRUE(started.ok()) << started.error().message;
}

void GaugeTest::update(int times) {
  for (int i = 0; i < times; ++i) {
    Status updated = host.update(gauge);
    ASSERT_TRUE(updated.ok()) << updated.error().message;
  }
}

const ElementState& GaugeTest::element(size_t index) const {
  const auto& elements = host.elements(gauge);
  if (index >= elements.size()) {
    ADD_FAILURE() << "the gauge has no element " << index;
    std::abort();
  }
  return elements[index];
}

}  // namespace pp::testing
