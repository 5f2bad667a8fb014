// The simulator state the host stands in for: variables by token, variables registered by name
// (as another gauge would register them) and the key events sent to the aircraft.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pp {

struct KeyEvent {
  uint32_t event;
  int32_t value;
  bool operator==(const KeyEvent&) const = default;
};

class Variables {
 public:
  // Unknown tokens read 0.0, as a simulator variable nobody has set.
  double get(uint32_t token) const;
  void set(uint32_t token, double value);
  // Whether anyone has set the token, as opposed to its reading 0 by default.
  bool has(uint32_t token) const { return tokens_.count(token) != 0; }

  void register_named(const std::string& name, double value);
  std::optional<double> named(const std::string& name) const;

  const std::map<uint32_t, double>& tokens() const { return tokens_; }

 private:
  std::map<uint32_t, double> tokens_;
  std::map<std::string, double> named_;
};

}  // namespace pp
