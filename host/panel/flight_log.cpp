#include "host/panel/flight_log.h"

#include <cstdio>

#include "host/aircraft/inputs.h"
#include "host/aircraft/readings.h"

namespace pp {

namespace {

// Enough digits to read the value back; no thousands separators, whatever the locale.
void append_number(std::string& line, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  line += text;
}

// "name (unit)", quoted should it hold a comma or a quote.
void append_column(std::string& line, std::string_view name, std::string_view unit) {
  const std::string title = std::string(name) + " (" + std::string(unit) + ")";
  line += ',';
  if (title.find_first_of(",\"\n") == std::string::npos) {
    line += title;
    return;
  }
  line += '"';
  for (char c : title) line += c == '"' ? std::string("\"\"") : std::string(1, c);
  line += '"';
}

}  // namespace

Status FlightLog::put(const std::string& line) {
  if (!sink_(line.data(), line.size())) return Error{"cannot write the flight log"};
  return ok_status();
}

Status FlightLog::row(double seconds, const Aircraft& aircraft) {
  std::vector<Value> values;
  for (const InputInfo& input : inputs()) values.push_back({input.name, input.unit, aircraft.input(input.input)});
  for (const Reading& reading : readings()) values.push_back({reading.name, reading.unit, aircraft.read(reading.id)});
  return row(seconds, values);
}

Status FlightLog::row(double seconds, const std::vector<Value>& values) {
  std::string line;
  if (rows_ == 0) {
    line = "time (s)";
    for (const Value& v : values) append_column(line, v.name, v.unit);
    line += '\n';
    columns_ = values.size();
  } else if (values.size() != columns_) {
    return Error{"the flight log's columns changed"};
  }
  append_number(line, seconds);
  for (const Value& v : values) {
    line += ',';
    append_number(line, v.value);
  }
  line += '\n';
  if (Status written = put(line); !written) return written;
  ++rows_;
  return ok_status();
}

}  // namespace pp
