#include "tools/engine/aircraft_choice.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "host/aircraft/flightgear_source.h"
#include "host/services/panel_host.h"

namespace pp {

namespace {

Result<FlightGearAddress> flightgear_address(const std::string& text) {
  if (text == "flightgear") return FlightGearAddress{};
  if (text.rfind("flightgear=", 0) == 0) return parse_flightgear_address(text.substr(11));
  return Error{"\"" + text.substr(0, 60) + "\" is neither builtin nor flightgear[=HOST:PORT]"};
}

}  // namespace

void add_aircraft_options(CLI::App* command, AircraftChoice& choice) {
  command
      ->add_option("--aircraft", choice.aircraft,
                   "what moves the gauges: builtin (the built-in model) or flightgear[=HOST:PORT] (a FlightGear "
                   "flying beside it, through its property server; 127.0.0.1:5500 unless told)")
      ->check([](const std::string& text) {
        if (text == "builtin") return std::string();
        auto address = flightgear_address(text);
        return address ? std::string() : address.error().message;
      })
      ->type_name("SOURCE")
      ->capture_default_str();
  command->add_option("--flightgear-map", choice.map_path,
                      "the mapping of FlightGear aircraft to the panel (JSON; default: the one built in, which "
                      "maps the c172p and c172p-amphibious)")
      ->type_name("FILE");
}

Status use_aircraft(PanelHost& host, const AircraftChoice& choice, std::chrono::milliseconds wait) {
  if (!choice.flightgear()) return ok_status();
  auto address = flightgear_address(choice.aircraft);
  if (!address) return address.error();
  Result<FlightGearMapping> mapping = builtin_flightgear_mapping();
  if (!choice.map_path.empty()) mapping = read_flightgear_mapping(choice.map_path);
  if (!mapping) return mapping.error();
  FlightGearLinkSettings settings;
  settings.address = address.value();
  settings.report_problems = choice.link_problems_on_stderr;
  FlightGearSource* flightgear = nullptr;
  host.set_aircraft_source([&](Aircraft& builtin) {
    auto source = std::make_unique<FlightGearSource>(builtin, std::move(mapping).value(), settings,
                                                     [](const std::string& line) {
                                                       std::fprintf(stderr, "panelhost: %s\n", line.c_str());
                                                     });
    flightgear = source.get();
    return source;
  });
  if (wait.count() > 0 && !flightgear->wait_for_readings(wait)) {
    const std::vector<std::string> problems = flightgear->problems();
    return Error{"no readings from FlightGear at " + address.value().text() + " within " +
                 std::to_string(wait.count() / 1000) + " s" + (problems.empty() ? "" : ": " + problems.front())};
  }
  return ok_status();
}

}  // namespace pp
