#include "tools/serve/request_checks.h"

#include <algorithm>
#include <cctype>

#include "tools/serve/access_key.h"
#include "tools/serve/header_text.h"

namespace pp {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An IPv4 client of a dual-stack socket shows as ::ffff:a.b.c.d; its pages name a.b.c.d.
std::string_view plain_address(std::string_view address) {
  constexpr std::string_view kMapped = "::ffff:";
  if (address.size() > kMapped.size() && lower(address.substr(0, kMapped.size())) == kMapped &&
      address.find('.') != std::string_view::npos)
    address.remove_prefix(kMapped.size());
  return address;
}

// Whether "host[:port]" (as in Host, or an Origin after its scheme) names this server: the
// address the connection came in on or localhost, on the port served (no port means 80).
bool names_this_server(std::string_view authority, std::string_view local_address, int port) {
  std::string_view host, port_text;
  bool has_port = false;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      has_port = true;
      port_text = rest.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port_text = authority.substr(colon + 1);
    }
  }
  if (has_port) {
    if (port_text.empty() || port_text.size() > 5 ||
        !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(port_text)) != port)
      return false;
  } else if (port != 80) {
    return false;
  }
  const std::string name = lower(host);
  return !name.empty() && (name == "localhost" || name == lower(plain_address(local_address)));
}

bool is_json(std::string_view content_type) {
  return lower(trimmed(content_type.substr(0, content_type.find(';')))) == "application/json";
}

std::optional<std::string_view> cookie_value(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    const size_t end = cookies.find(';');
    const std::string_view pair = trimmed(cookies.substr(0, end));
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trimmed(pair.substr(0, equals)) == name) return trimmed(pair.substr(equals + 1));
    if (end == std::string_view::npos) break;
    cookies.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool shows_key(const RequestFacts& r, const RequestRules& rules) {
  if (r.key_header && key_matches(*r.key_header, rules.key)) return true;
  if (!r.cookies) return false;
  const auto cookie = cookie_value(*r.cookies, key_cookie_name(rules.port));
  return cookie && key_matches(*cookie, rules.key);
}

}  // namespace

std::string key_cookie_name(int port) { return "panelhost_key_" + std::to_string(port); }

std::optional<Refusal> check_request(const RequestFacts& r, const RequestRules& rules) {
  if (r.hosts.size() != 1 || !names_this_server(trimmed(r.hosts.front()), r.local_address, rules.port))
    return Refusal{421, "this server answers only to its own address (the Host of the request names another)", ""};

  const std::string methods = rules.methods_for ? rules.methods_for(r.path) : std::string();
  if (methods.empty()) return Refusal{404, "no such page", ""};
  bool allowed = false;
  for (std::string_view rest = methods; !rest.empty();) {
    const size_t comma = rest.find(',');
    if (trimmed(rest.substr(0, comma)) == r.method) allowed = true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (!allowed) return Refusal{405, std::string(r.path.substr(0, 60)) + " takes " + methods, methods};

  if (!rules.key.empty() && r.path.starts_with("/api/") && !shows_key(r, rules))
    return Refusal{403, "this panel needs its key: open the address panelhost serve printed, with its #key=", ""};

  if (r.method != "GET" && r.method != "HEAD") {
    if (r.origin) {
      const std::string_view origin = trimmed(*r.origin);
      constexpr std::string_view kScheme = "http://";
      if (!origin.starts_with(kScheme) || !names_this_server(origin.substr(kScheme.size()), r.local_address, rules.port))
        return Refusal{403, "only the panel's own page may change it (the request came from another origin)", ""};
    }
    if (!r.content_type || !is_json(*r.content_type))
      return Refusal{415, "the request body must be JSON, sent as application/json", ""};
  }
  return std::nullopt;
}

}  // namespace pp
