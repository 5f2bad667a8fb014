#include "tools/engine/session.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/aircraft/setting.h"

namespace pp {

Result<std::pair<std::string, double>> parse_named_setting(const std::string& text) {
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0) return Error{"\"" + text + "\" is not NAME=VALUE"};
  auto value = parse_number(text.substr(eq + 1));
  if (!value) return Error{text.substr(0, eq) + ": " + value.error().message};
  return std::pair<std::string, double>{text.substr(0, eq), value.value()};
}

std::string printable_text(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace pp
