// What may reach the live panel's handlers: only requests naming this server, with a method their
// path takes, the key when one is set, and for a change our own Origin and a JSON body.
#include <gtest/gtest.h>

#include "tools/serve/request_checks.h"

namespace pp {
namespace {

std::string methods(std::string_view path) {
  if (path == "/api/state") return "GET, HEAD";
  if (path == "/api/set") return "POST";
  if (path == "/") return "GET, HEAD";
  return "";
}

constexpr std::string_view kRulesKey = "0123456789abcdef0123456789abcdef";

TEST(RequestChecks, RefuseWhatIsNotThePagesOwn) {
  struct Case {
    const char* what;
    RequestFacts request;
    bool keyed;
    int status;  // 0: served
    std::string allow = "";
  };
  const std::optional<std::string_view> json = "application/json";
  const Case cases[] = {
      {"a read of our own", {.method = "GET", .path = "/api/state", .hosts = {"127.0.0.1:8018"}, .local_address = "127.0.0.1"}, false, 0},
      {"localhost", {.method = "GET", .path = "/api/state", .hosts = {"LocalHost:8018"}, .local_address = "127.0.0.1"}, false, 0},
      {"IPv6 loopback", {.method = "GET", .path = "/api/state", .hosts = {"[::1]:8018"}, .local_address = "::1"}, false, 0},
      {"an IPv4 client of a dual-stack socket", {.method = "GET", .path = "/", .hosts = {"192.168.1.5:8018"}, .local_address = "::ffff:192.168.1.5"}, false, 0},
      {"a rebound name, reads included", {.method = "GET", .path = "/api/state", .hosts = {"evil.example:8018"}, .local_address = "127.0.0.1"}, false, 421},
      {"another address of the machine", {.method = "GET", .path = "/", .hosts = {"10.0.0.2:8018"}, .local_address = "127.0.0.1"}, false, 421},
      {"another port", {.method = "GET", .path = "/", .hosts = {"127.0.0.1:8019"}, .local_address = "127.0.0.1"}, false, 421},
      {"no port where it is not 80", {.method = "GET", .path = "/", .hosts = {"127.0.0.1"}, .local_address = "127.0.0.1"}, false, 421},
      {"a port with a sign", {.method = "GET", .path = "/", .hosts = {"127.0.0.1:+8018"}, .local_address = "127.0.0.1"}, false, 421},
      {"no Host", {.method = "GET", .path = "/", .local_address = "127.0.0.1"}, false, 421},
      {"two Hosts", {.method = "GET", .path = "/", .hosts = {"127.0.0.1:8018", "evil.example"}, .local_address = "127.0.0.1"}, false, 421},
      {"no such path", {.method = "GET", .path = "/api/nothing", .hosts = {"127.0.0.1:8018"}, .local_address = "127.0.0.1"}, false, 404},
      {"PUT on a POST path", {.method = "PUT", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .local_address = "127.0.0.1"}, false, 405, "POST"},
      {"OPTIONS on a POST path", {.method = "OPTIONS", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .local_address = "127.0.0.1"}, false, 405, "POST"},
      {"DELETE on a read", {.method = "DELETE", .path = "/api/state", .hosts = {"127.0.0.1:8018"}, .local_address = "127.0.0.1"}, false, 405, "GET, HEAD"},
      {"a change from our page", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .origin = "http://127.0.0.1:8018", .content_type = "application/json; charset=UTF-8", .local_address = "127.0.0.1"}, false, 0},
      {"a change with no Origin (a script)", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .content_type = json, .local_address = "127.0.0.1"}, false, 0},
      {"a change from another site", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .origin = "http://evil.example", .content_type = json, .local_address = "127.0.0.1"}, false, 403},
      {"a change from another port", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .origin = "http://127.0.0.1:9000", .content_type = json, .local_address = "127.0.0.1"}, false, 403},
      {"a change over https of the same name", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .origin = "https://127.0.0.1:8018", .content_type = json, .local_address = "127.0.0.1"}, false, 403},
      {"a change from a sandboxed frame", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .origin = "null", .content_type = json, .local_address = "127.0.0.1"}, false, 403},
      {"a text/plain change", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .content_type = "text/plain", .local_address = "127.0.0.1"}, false, 415},
      {"a form", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .content_type = "application/x-www-form-urlencoded", .local_address = "127.0.0.1"}, false, 415},
      {"a change with no content type", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .local_address = "127.0.0.1"}, false, 415},
      {"a JSON-looking type", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .content_type = "application/jsonx", .local_address = "127.0.0.1"}, false, 415},
      {"keyed: a read without the key", {.method = "GET", .path = "/api/state", .hosts = {"127.0.0.1:8018"}, .local_address = "127.0.0.1"}, true, 403},
      {"keyed: a wrong key", {.method = "GET", .path = "/api/state", .hosts = {"127.0.0.1:8018"}, .key_header = "0123456789abcdef0123456789abcdeX", .local_address = "127.0.0.1"}, true, 403},
      {"keyed: a key's first half", {.method = "GET", .path = "/api/state", .hosts = {"127.0.0.1:8018"}, .key_header = kRulesKey.substr(0, 16), .local_address = "127.0.0.1"}, true, 403},
      {"keyed: the key in its header", {.method = "GET", .path = "/api/state", .hosts = {"127.0.0.1:8018"}, .key_header = kRulesKey, .local_address = "127.0.0.1"}, true, 0},
      {"keyed: the key in the page's cookie", {.method = "GET", .path = "/api/state", .hosts = {"127.0.0.1:8018"}, .cookies = "a=b; panelhost_key_8018=0123456789abcdef0123456789abcdef", .local_address = "127.0.0.1"}, true, 0},
      {"keyed: the cookie of another port's panel", {.method = "GET", .path = "/api/state", .hosts = {"127.0.0.1:8018"}, .cookies = "panelhost_key_8019=0123456789abcdef0123456789abcdef", .local_address = "127.0.0.1"}, true, 403},
      {"keyed: a change without the key", {.method = "POST", .path = "/api/set", .hosts = {"127.0.0.1:8018"}, .content_type = json, .local_address = "127.0.0.1"}, true, 403},
      {"keyed: the page itself, which carries no key yet", {.method = "GET", .path = "/", .hosts = {"127.0.0.1:8018"}, .local_address = "127.0.0.1"}, true, 0},
      {"keyed: a rebound name with the key", {.method = "GET", .path = "/api/state", .hosts = {"evil.example:8018"}, .key_header = kRulesKey, .local_address = "127.0.0.1"}, true, 421},
  };
  for (const Case& c : cases) {
    const RequestRules rules{8018, c.keyed ? std::string(kRulesKey) : std::string(), methods};
    const auto refusal = check_request(c.request, rules);
    EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.what;
    if (refusal) {
      EXPECT_EQ(refusal->allow, c.allow) << c.what;
      EXPECT_FALSE(refusal->message.empty()) << c.what;
    }
  }
}

TEST(RequestChecks, PortEightyMayBeLeftOut) {
  const RequestRules rules{80, "", methods};
  const RequestFacts request{.method = "GET", .path = "/", .hosts = {"127.0.0.1"}, .local_address = "127.0.0.1"};
  EXPECT_FALSE(check_request(request, rules));
}

}  // namespace
}  // namespace pp
