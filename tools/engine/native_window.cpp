#include "tools/engine/native_window.h"

#include "host/module_contract.h"
#include "host/panel/private_native_module.h"
#include "host/readers/input_file.h"
#include "tools/engine/engine_choice.h"

namespace pp {

namespace {
Result<EngineChoice> choose(Engine asked, const std::string& gau, const std::string& native_dir) {
  auto bytes = read_input_file(gau, contract::kMaxModuleBytes);
  if (!bytes) return bytes.error();
  return choose_engine(asked, gau, bytes.value(), native_dir);
}
}  // namespace

ModuleOpener native_window_opener(const std::string& native_dir) {
  return [native_dir](const std::string& gau) -> Result<std::unique_ptr<LoadedModule>> {
    auto choice = choose(Engine::kNative, gau, native_dir);
    if (!choice) return choice.error();
    return load_private_native_module(choice.value().library, gau);
  };
}

std::string not_our_build(const WindowLayout& layout, const std::string& native_dir) {
  for (const WindowGauge& g : layout.gauges) {
    auto choice = choose(Engine::kAuto, g.module_path, native_dir);
    if (!choice) return choice.error().message;
    if (!choice.value().native) return shown_path(g.module_path) + ": " + choice.value().why;
  }
  return {};
}

bool all_our_builds(const WindowLayout& layout, const std::string& native_dir) {
  return not_our_build(layout, native_dir).empty();
}

}  // namespace pp
