#include "tools/commands/variables_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/aircraft/inputs.h"
#include "host/aircraft/key_events.h"
#include "host/aircraft/readings.h"
#include "host/base/message.h"
#include "tools/engine/session.h"

namespace pp {

namespace {

using Row = std::vector<std::string>;

// Columns padded to their widest cell; the last column is not padded.
std::string columns(const std::vector<Row>& rows) {
  std::vector<size_t> width;
  for (const Row& row : rows) {
    width.resize(std::max(width.size(), row.size()));
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  std::string out;
  for (const Row& row : rows) {
    std::string line = "  ";
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
    }
    out += line + "\n";
  }
  return out;
}



}  // namespace

std::string variables_text() {
  std::string out = "Readings: --set NAME=VALUE takes the value in the unit shown, and writes the token\n";
  std::vector<Row> rows = {{"name", "token", "unit", "conversion", "shown by"}};
  for (const Reading& r : readings())
    rows.push_back({std::string(r.name), std::to_string(r.token) + " (" + concat(Hex{r.token}) + ")", std::string(r.unit),
                    std::string(r.conversion), std::string(r.read_by)});
  out += columns(rows);

  out += "\nAircraft inputs: --set NAME=VALUE; the aircraft keeps them, no gauge reads them\n";
  rows = {{"name", "values", "starts at", "meaning"}};
  for (const InputInfo& i : inputs())
    rows.push_back({std::string(i.name), std::string(i.unit), number_text(i.initial), std::string(i.meaning)});
  out += columns(rows);

  out += "\nKey events the gauges send\n";
  rows = {{"event", "name", "sent by", "what the aircraft does"}};
  for (const KeyEventInfo& k : kKeyEvents)
    rows.push_back({concat(Hex{k.event}), std::string(k.name), std::string(k.sent_by), std::string(k.effect)});
  out += columns(rows);
  return out;
}

std::string variables_json() {
  nlohmann::ordered_json json;
  json["readings"] = nlohmann::ordered_json::array();
  for (const Reading& r : readings()) {
    json["readings"].push_back({{"name", r.name},
                                {"token", r.token},
                                {"unit", r.unit},
                                {"conversion", r.conversion},
                                {"shown_by", r.read_by}});
  }
  json["inputs"] = nlohmann::ordered_json::array();
  for (const InputInfo& i : inputs()) {
    json["inputs"].push_back({{"name", i.name},
                              {"unit", i.unit},
                              {"min", i.min},
                              {"max", i.max},
                              {"whole_numbers", i.whole},
                              {"initial", i.initial},
                              {"meaning", i.meaning}});
  }
  json["key_events"] = nlohmann::ordered_json::array();
  for (const KeyEventInfo& k : kKeyEvents) {
    json["key_events"].push_back({{"event", k.event}, {"name", k.name}, {"sent_by", k.sent_by}, {"effect", k.effect}});
  }
  return json.dump(2) + "\n";
}

void add_variables_command(CLI::App& app, VariablesOptions& options) {
  options.command = app.add_subcommand(
      "variables",
      "list the readings that --set takes by name (token, unit, conversion, the gauge that shows each), the "
      "aircraft's inputs, and the key events the gauges send");
  options.command->add_flag("--json", options.json, "print JSON for scripts instead of text");
}

int run_variables_command(const VariablesOptions& options) {
  const std::string text = options.json ? variables_json() : variables_text();
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (!written) {
    std::fprintf(stderr, "panelhost variables: cannot write the list: %s\n", std::strerror(errno ? errno : EIO));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace pp
