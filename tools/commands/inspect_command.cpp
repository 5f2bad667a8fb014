#include "tools/commands/inspect_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "host/inspection/gau_inspection.h"
#include "tools/engine/session.h"

namespace pp {

void add_inspect_command(CLI::App& app, InspectOptions& options) {
  options.command = app.add_subcommand(
      "inspect",
      "show what a gauge module declares, without running any of its code: exports, Linkage, the gauge "
      "header and the exact gauge name a panel must use, with its line for panel.cfg, the element tree, the "
      "mouse list, bitmaps and version strings. Exit status 2, with one line on stderr, when the file is not "
      "a gauge module or its records cannot be read or lie where the host cannot use them; anything else the "
      "host would refuse is named in the notes");
  options.command->add_option("MODULE", options.module_path, "the gauge module (.gau), ours or anyone's")->required();
  options.command->add_flag("--json", options.json, "print JSON for scripts instead of text");
}

int run_inspect_command(const InspectOptions& options) {
  const std::string file = std::filesystem::path(options.module_path).filename().string();
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "panelhost: %s: %s\n", file.c_str(), message.c_str());
    return kExitBadInput;
  };
  try {
    auto inspection = inspection::inspect_file(options.module_path);
    if (!inspection) return fail(inspection.error().message);
    const std::string text = options.json ? inspection::inspection_json(inspection.value())
                                          : inspection::inspection_text(inspection.value());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to read the file");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace pp
