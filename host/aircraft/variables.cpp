#include "host/aircraft/variables.h"

namespace pp {

double Variables::get(uint32_t token) const {
  auto it = tokens_.find(token);
  return it == tokens_.end() ? 0.0 : it->second;
}

void Variables::set(uint32_t token, double value) { tokens_[token] = value; }

void Variables::register_named(const std::string& name, double value) { named_[name] = value; }

std::optional<double> Variables::named(const std::string& name) const {
  auto it = named_.find(name);
  if (it == named_.end()) return std::nullopt;
  return it->second;
}

}  // namespace pp
