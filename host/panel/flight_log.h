// The flight log of a played scenario: a CSV file with one row per frame, the time and every
// aircraft input and reading by name in its unit, so a flight can be plotted and checked. Rows
// are handed to the sink as they are made; nothing of the flight is kept.
//
//   time (s),throttle (0 to 1),...,rpm (rpm),manifold_pressure (inHg),...
//   0,0.1,...,0,29.92,...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/aircraft/aircraft.h"
#include "host/base/result.h"

namespace pp {

class FlightLog {
 public:
  // Receives the text in order; returns false to stop with an error.
  using Sink = std::function<bool(const char* text, size_t size)>;

  explicit FlightLog(Sink sink) : sink_(std::move(sink)) {}

  // One column: every input, then every reading, in the order the aircraft lists them.
  struct Value {
    std::string_view name, unit;
    double value = 0;
  };

  // The header row first, then one row a frame.
  Status row(double seconds, const Aircraft& aircraft);
  // The same from the values an engine reports; the columns must stay the same from row to row.
  Status row(double seconds, const std::vector<Value>& values);

  int rows() const { return rows_; }

 private:
  Status put(const std::string& line);

  Sink sink_;
  int rows_ = 0;
  size_t columns_ = 0;
};

}  // namespace pp
