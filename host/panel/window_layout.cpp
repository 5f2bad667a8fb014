#include "host/panel/window_layout.h"

#include "host/panel/module_lookup.h"
#include "host/base/message.h"

namespace pp {

Result<WindowLayout> layout_window(const panel::PanelConfig& config, int number,
                                   const std::filesystem::path& gauges_folder) {
  const panel::WindowConfig* window = config.window(number);
  if (!window) {
    std::string have;
    for (const panel::WindowConfig& w : config.windows) have += (have.empty() ? "" : ", ") + std::to_string(w.number);
    const std::string unread = panel::problem_lines(config.messages);
    return fail(config.file.string(), ": no window ", number, " (", config.windows.size() == 1 ? "its one window is " : "its windows are ",
                have, ")", unread.empty() ? "" : "; " + unread);
  }
  if (window->gauges.size() > kMostGaugesInWindow) {
    return fail(config.file.string(), ": window ", number, " has ", window->gauges.size(), " gauge lines, more than the ",
                kMostGaugesInWindow, " panelhost opens in one window");
  }
  const std::filesystem::path folder = config.file.parent_path().empty() ? "." : config.file.parent_path();
  WindowLayout layout;
  layout.background_line = window->line;
  if (!window->background.empty()) {
    auto background = panel::find_relative_file(folder, window->background);
    if (background) layout.background = background.value().string();
    else layout.problems.push_back({window->line, "background " + background.error().message});
  } else {
    layout.warnings.push_back({window->line, "the window has no background (no file= line): what no gauge covers "
                                             "is drawn black"});
  }
  if (window->size_mm_width) layout.units_width = *window->size_mm_width;
  if (window->size_mm_height) layout.units_height = *window->size_mm_height;
  const panel::ModuleFolders folders{folder, gauges_folder};
  for (const panel::GaugeLine& line : window->gauges) {
    auto module = panel::find_module(folders, line.module);
    if (!module) {
      layout.problems.push_back({line.line, module.error().message});
      continue;
    }
    GaugePlacement placement{static_cast<double>(line.x), static_cast<double>(line.y), {}, {}};
    if (line.width) placement.width = *line.width;
    if (line.height) placement.height = *line.height;
    layout.gauges.push_back({line.line, module.value().string(), line.gauge, placement});
  }
  // A window that declares nothing would only give an empty picture: said here with its line. (One
  // whose lines name files that are not found has those lines' problems to say.)
  if (window->background.empty() && window->gauges.empty())
    return fail(config.file.string(), ":", window->line, ": window ", number,
                " has nothing to draw: no background (file=) and no gauge line");
  return layout;
}

WindowLayout module_layout(const std::string& module_path) {
  WindowLayout layout;
  WindowGauge gauge;
  gauge.module_path = module_path;
  gauge.any_name = true;
  layout.gauges.push_back(std::move(gauge));
  return layout;
}

}  // namespace pp
