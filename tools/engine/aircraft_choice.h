// Which aircraft moves the panel: --aircraft builtin (the built-in model, the default) or
// --aircraft flightgear[=HOST:PORT] (FlightGear's property server, 127.0.0.1:5500 unless told),
// with --flightgear-map FILE for a mapping other than the one built in.
#pragma once

#include <chrono>
#include <string>

#include "host/base/result.h"

namespace CLI {
class App;
}

namespace pp {

class PanelHost;

struct AircraftChoice {
  std::string aircraft = "builtin";
  std::string map_path;
  // Whether the link's problem lines go to stderr; not where the live page says them there itself.
  bool link_problems_on_stderr = true;
  bool flightgear() const { return aircraft.rfind("flightgear", 0) == 0; }
};

void add_aircraft_options(CLI::App* command, AircraftChoice& choice);

// Gives the host the chosen source. FlightGear's link says on stderr when it connects or fails;
// `wait` is how long to wait for its first readings (0: go on at once; the panel shows the built-in
// values until they come). An error for an unusable address or mapping file, or when the wait
// ran out.
Status use_aircraft(PanelHost& host, const AircraftChoice& choice, std::chrono::milliseconds wait);

}  // namespace pp
