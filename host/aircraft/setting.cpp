#include "host/aircraft/setting.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/base/message.h"

namespace pp {

namespace {

constexpr std::string_view kTokenRange = "decimal or 0x hex, 1 to 4294967295";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits (insert, delete, replace, swap two neighbours) that turn one name into the other.
size_t edit_distance_with_swaps(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

bool on_off(std::string_view unit) { return unit == "on/off"; }
bool up_down(std::string_view unit) { return unit == "up/down"; }

// "off, right, left, both or start"
std::string choice_list(const InputInfo& input) {
  std::string out;
  for (double v = input.min; v <= input.max; v += 1) {
    const std::string word = choice_name(input, v);
    if (!out.empty()) out += v + 1 > input.max ? " or " : ", ";
    out += word;
  }
  return out;
}

// An input's value: within its range, whole where it takes whole numbers.
Status check_input(const InputInfo& input, double value) {
  const bool whole_ok = !input.whole || std::floor(value) == value;
  if (std::isfinite(value) && value >= input.min && value <= input.max && whole_ok) return ok_status();
  if (on_off(input.unit)) return fail(input.name, " takes 0 (or off) or 1 (or on)");
  char range[64];
  std::snprintf(range, sizeof range, "%g to %g", input.min, input.max);
  const std::string words = input.choices.empty() ? std::string() : concat(" (", choice_list(input), ")");
  return fail(input.name, " takes ", input.whole ? "a whole number from " : "a number from ", range, words);
}

// The words go without regard to case, as the switches' position names do (ON as on, START as start).
Result<double> parse_value_for(std::string_view unit, std::string_view text) {
  const std::string word = lower(text);
  if (on_off(unit) && word == "on") return 1.0;
  if (on_off(unit) && word == "off") return 0.0;
  if (up_down(unit) && word == "up") return 0.0;
  if (up_down(unit) && word == "down") return 1.0;
  return parse_number(text);
}

}  // namespace

Result<double> parse_number(std::string_view text) {
  if (text.empty()) return Error{"missing value"};
  if (std::isspace(static_cast<unsigned char>(text.front())))
    return fail(Quoted{text}, " is not a number");
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str() || *end != '\0') return fail(Quoted{text}, " is not a number");
  // A value too small to hold comes back as 0 or a denormal, close enough; one too large would
  // come back as infinity, which the user did not write.
  if (errno == ERANGE && std::isinf(value)) return fail(Quoted{text}, " is beyond the range of a double");
  return value;
}

Result<uint32_t> parse_token_number(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+'))
    return fail(Quoted{text}, " is not a token number: a token takes no sign (", kTokenRange, ")");
  std::string_view digits = text;
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  uint64_t number = 0;
  bool good = !digits.empty();
  for (char c : digits) {
    const int digit = base == 16 ? hex_digit(c) : (is_digit(c) ? c - '0' : -1);
    if (digit < 0) good = false;
    if (!good) break;
    number = number * base + static_cast<unsigned>(digit);
    if (number > 0xFFFFFFFFu) return fail(Quoted{text}, " is not a token number: beyond 4294967295");
  }
  if (!good) return fail(Quoted{text}, " is not a token number (", kTokenRange, ")");
  if (number == 0) return fail(Quoted{text}, " is not a token number: token 0 names no variable");
  return static_cast<uint32_t>(number);
}

std::vector<std::string_view> close_names(std::string_view name) {
  const std::string wanted = lower(name);
  struct Candidate {
    size_t distance;
    std::string_view name;
  };
  std::vector<Candidate> found;
  auto consider = [&](std::string_view candidate) {
    const std::string other(candidate);
    const size_t distance = edit_distance_with_swaps(wanted, other);
    const size_t shared = std::mismatch(wanted.begin(), wanted.end(), other.begin(), other.end()).first - wanted.begin();
    const bool contains = wanted.size() >= 3 && (other.find(wanted) != std::string::npos || wanted.find(other) != std::string::npos);
    if (distance <= std::max<size_t>(2, wanted.size() / 3) || contains || shared >= 4) found.push_back({distance, candidate});
  };
  for (const Reading& r : readings()) consider(r.name);
  for (const InputInfo& i : inputs()) consider(i.name);
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  std::vector<std::string_view> names;
  for (size_t i = 0; i < found.size() && i < 5; ++i) names.push_back(found[i].name);
  return names;
}

Result<Setting> parse_setting(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) return fail(Quoted{text}, " is not NAME=VALUE or TOKEN=VALUE");
  const std::string_view left = text.substr(0, eq), right = text.substr(eq + 1);
  Setting s;
  if (is_digit(left.front()) || left.front() == '-' || left.front() == '+') {
    auto token = parse_token_number(left);
    if (!token) return token.error();
    auto value = parse_number(right);
    if (!value) return context(concat("token ", token.value()), value.error());
    s.kind = Setting::Kind::kToken;
    s.token = token.value();
    s.value = value.value();
    return s;
  }
  if (const Reading* r = find_reading(left)) {
    auto value = parse_value_for(r->unit, right);
    if (!value) return context(r->name, value.error());
    s.kind = Setting::Kind::kReading;
    s.reading = r;
    s.value = value.value();
    return s;
  }
  if (const InputInfo* i = find_input(left)) {
    if (std::optional<double> position = choice_value(*i, right)) {
      s.kind = Setting::Kind::kInput;
      s.input = i;
      s.value = *position;
      return s;
    }
    auto value = parse_value_for(i->unit, right);
    if (!value && !i->choices.empty()) return fail(i->name, ": ", value.error().message, " or one of ", choice_list(*i));
    if (!value) return context(i->name, value.error());
    if (Status in_range = check_input(*i, value.value()); !in_range) return in_range.error();
    s.kind = Setting::Kind::kInput;
    s.input = i;
    s.value = value.value();
    return s;
  }
  std::string message = concat("unknown name ", Quoted{left});
  const std::vector<std::string_view> near = close_names(left);
  for (size_t i = 0; i < near.size(); ++i) message += concat(i == 0 ? "; close names: " : ", ", near[i]);
  return Error{message + " (panelhost variables lists every name)"};
}

Status apply_setting(const Setting& s, AircraftSource& aircraft, Variables& variables) {
  switch (s.kind) {
    case Setting::Kind::kToken: variables.set(s.token, s.value); return ok_status();
    case Setting::Kind::kReading: return aircraft.write(s.reading->id, s.value);
    case Setting::Kind::kInput: return aircraft.set_input(s.input->input, s.value);
  }
  return ok_status();
}

Result<std::pair<std::string, double>> parse_named_setting(const std::string& text) {
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0) return Error{"\"" + text + "\" is not NAME=VALUE"};
  auto value = parse_number(text.substr(eq + 1));
  if (!value) return Error{text.substr(0, eq) + ": " + value.error().message};
  return std::pair<std::string, double>{text.substr(0, eq), value.value()};
}

}  // namespace pp
