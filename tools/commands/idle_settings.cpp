/*
 * Compares the --fail keys with those the window's gauges declare and warns on stderr of each key
 * without a match; it returns nothing, so the command goes on.
 */
#include "tools/commands/idle_settings.h"

#include <algorithm>
#include <cstdio>

namespace pp {

void warn_of_idle_failures(PanelWindow& driver, const std::vector<uint32_t>& failures, const std::string& where) {
  if (failures.empty()) return;
  const std::vector<WindowFailure> declared = driver.failures();
  std::string known;
  for (const WindowFailure& f : declared) known += (known.empty() ? "" : ", ") + std::to_string(f.key);
  // With 4 and 5 declared, key 4 passes silently and 99 is warned of, once for each time it was
  // given.
  for (uint32_t key : failures) {
    const bool reacts = std::any_of(declared.begin(), declared.end(), [key](const WindowFailure& f) { return f.key == key; });
    if (reacts) continue;
    std::fprintf(stderr, "panelhost: %s: warning: --fail %u: no gauge of this window reacts to it (%s)\n",
                 where.c_str(), key, known.empty() ? "its gauges declare no failures" : ("its failures: " + known).c_str());
  }
}

}  // namespace pp
