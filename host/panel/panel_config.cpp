#include "host/panel/panel_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "host/panel/profile_text.h"
#include "host/readers/input_file.h"
#include "host/base/message.h"

namespace pp::panel {
namespace {

// ---- numbers ----

std::optional<int> whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> decimal_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "gauge07" -> 7 for prefix "gauge". Keys are looked up by the simulator as the prefix and the
// number in at least two digits, so "gauge7" or "gauge007" is another key: `canonical` says
// whether the digits are written that way.
struct NumberedKey {
  int number = 0;
  bool canonical = false;
};
std::optional<NumberedKey> numbered_key(std::string_view lower_key, std::string_view prefix) {
  if (!lower_key.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = lower_key.substr(prefix.size());
  if (digits.empty() || digits.size() > 4 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int number = *whole_number(digits);
  return NumberedKey{number, digits == two_digits(number)};
}

std::string window_key(int number) { return "Window" + two_digits(number); }
std::string gauge_key(int number) { return "gauge" + two_digits(number); }

// ---- the reading ----

class Reader {
 public:
  explicit Reader(PanelConfig& config) : config_(config) {}

  void read(const ProfileText& text) {
    for (const ProfileLine& bad : text.bad_headers) problem(bad.line, bad.text);
    index_sections(text);
    read_titles();
    choose_windows();
    for (WindowConfig& window : config_.windows) read_window(window);
    // Unreadable lines matter in the sections the panel is read from; elsewhere they are ignored
    // with the rest of their section.
    for (const auto& [number, section] : used_windows_) report_bad_lines(*section);
    if (titles_section_ != nullptr) report_bad_lines(*titles_section_);
    note_unused_sections();
    std::stable_sort(config_.messages.begin(), config_.messages.end(),
                     [](const Message& a, const Message& b) { return a.line < b.line; });
  }

 private:
  void add(Severity severity, int line, std::string text) {
    config_.messages.push_back({severity, line, std::move(text)});
  }
  void problem(int line, std::string text) { add(Severity::Problem, line, std::move(text)); }
  void warning(int line, std::string text) { add(Severity::Warning, line, std::move(text)); }
  void note_once(const std::string& lower_name, int line, std::string text) {
    if (noted_.insert(lower_name).second) add(Severity::Note, line, std::move(text));
  }

  void report_bad_lines(const ProfileSection& section) {
    for (const ProfileLine& bad : section.bad_lines) problem(bad.line, bad.text);
  }

  // The first section of each name counts, as Windows' profile reader finds it first.
  void index_sections(const ProfileText& text) {
    for (const ProfileSection& section : text.sections) {
      const auto [it, inserted] = sections_.try_emplace(section.lower_name, &section);
      if (!inserted) {
        warning(section.line, concat("section [", section.name, "] repeats the one at line ", it->second->line,
                                     "; only the first is read"));
      }
    }
    if (!text.lines_before_sections.empty()) {
      note_once("\n(before sections)", text.lines_before_sections.front(),
                "lines before the first section belong to no section and are not read");
    }
  }

  const ProfileSection* section(const std::string& lower_name) const {
    const auto it = sections_.find(lower_name);
    return it == sections_.end() ? nullptr : it->second;
  }

  // Entries of a section by lower-case key, the first of each key counting.
  std::map<std::string, const ProfileEntry*> first_entries(const ProfileSection& section) {
    std::map<std::string, const ProfileEntry*> entries;
    for (const ProfileEntry& entry : section.entries) {
      const auto [it, inserted] = entries.try_emplace(entry.lower_key, &entry);
      if (!inserted) {
        warning(entry.line, concat("key ", Quoted{entry.key}, " in [", section.name, "] repeats line ",
                                   it->second->line, "; the first is used"));
      }
    }
    return entries;
  }

  void read_titles() {
    titles_section_ = section("window titles");
    if (titles_section_ == nullptr) return;
    for (const auto& [lower_key, entry] : first_entries(*titles_section_)) {
      const auto key = numbered_key(lower_key, "window");
      if (!key) {
        note_once("key " + lower_key, entry->line,
                  concat("key ", Quoted{entry->key}, " in [Window Titles] is not used"));
      } else if (!key->canonical) {
        problem(entry->line, concat(Quoted{entry->key}, " is not a window title key: windows are numbered with two "
                                    "digits, as ", window_key(key->number)));
      } else {
        titles_[key->number] = entry;
      }
    }
  }

  // Windows count from 00 up to the first missing number: of the titles when there are any,
  // otherwise of the [WindowNN] sections.
  void choose_windows() {
    std::map<int, const ProfileSection*> window_sections;
    for (const auto& [lower_name, section] : sections_) {
      const auto key = numbered_key(lower_name, "window");
      if (!key) continue;
      window_section_names_.insert(lower_name);
      if (!key->canonical) {
        problem(section->line, concat("[", section->name, "] is not a window section: windows are numbered with "
                                      "two digits, as [", window_key(key->number), "]"));
        continue;
      }
      window_sections[key->number] = section;
    }

    // The simulator knows a panel's windows by their titles alone: a file whose titles name none
    // opens no window there. It is still shown here, window section by section, so that its
    // designer sees the gauges while told what to add.
    const bool by_titles = !titles_.empty();
    if (!by_titles && !window_sections.empty()) {
      const std::string why = ", so the simulator opens none of these windows (it opens only the windows titled there): ";
      if (titles_section_ == nullptr)
        warning(window_sections.begin()->second->line,
                "no [Window Titles] section" + why + "add [Window Titles] with Window00=TITLE");
      else
        warning(titles_section_->line, "[Window Titles] names no window" + why + "add Window00=TITLE to it");
    }
    int count = 0;
    while (by_titles ? titles_.contains(count) : window_sections.contains(count)) ++count;

    for (int number = 0; number < count; ++number) {
      const auto found = window_sections.find(number);
      const ProfileEntry* title = by_titles ? titles_.at(number) : nullptr;
      if (found == window_sections.end()) {
        problem(title->line, concat(window_key(number), " has a title but no [", window_key(number),
                                    "] section; the window is left out"));
        continue;
      }
      WindowConfig window;
      window.number = number;
      window.line = found->second->line;
      if (title != nullptr) window.title = title->value;
      config_.windows.push_back(std::move(window));
      used_windows_[number] = found->second;
    }

    const std::string gap = window_key(count);
    for (const auto& [number, title] : titles_) {
      if (number > count) {
        warning(title->line, concat(window_key(number), " comes after a gap (no ", gap,
                                    ") and is not opened: the window list stops at the first missing number"));
      }
    }
    for (const auto& [number, section] : window_sections) {
      if (number < count) continue;
      if (by_titles && !titles_.contains(number)) {
        warning(section->line, concat("[", section->name, "] has no title in [Window Titles] and is not opened"));
      } else if (!by_titles) {
        warning(section->line, concat("[", section->name, "] comes after a gap (no [", gap,
                                      "]) and is not opened: the window list stops at the first missing number"));
      }
    }
  }

  void read_window(WindowConfig& window) {
    const ProfileSection& section = *used_windows_.at(window.number);
    std::map<int, const ProfileEntry*> gauge_entries;
    for (const auto& [lower_key, entry] : first_entries(section)) {
      if (const auto key = numbered_key(lower_key, "gauge")) {
        if (key->canonical) {
          gauge_entries[key->number] = entry;
        } else {
          problem(entry->line, concat(Quoted{entry->key}, " is not a gauge key: gauges are numbered with two "
                                      "digits, as ", gauge_key(key->number)));
        }
      } else if (!read_window_key(window, lower_key, *entry)) {
        note_once("key " + lower_key, entry->line,
                  concat("key ", Quoted{entry->key}, " in [", section.name, "] is not used"));
      }
    }

    int count = 0;
    while (gauge_entries.contains(count)) ++count;
    for (const auto& [number, entry] : gauge_entries) {
      if (number >= count) {
        warning(entry->line, concat(gauge_key(number), " comes after a gap (no ", gauge_key(count), " in [",
                                    section.name, "]) and is not loaded: the gauge list stops at the first "
                                    "missing number"));
        continue;
      }
      if (auto gauge = read_gauge_line(number, *entry)) window.gauges.push_back(std::move(*gauge));
    }
  }

  // Reads one of the window's own keys; false for a key the host does not use.
  bool read_window_key(WindowConfig& window, const std::string& key, const ProfileEntry& entry) {
    const std::string& value = entry.value;
    if (key == "file") {
      if (value.empty()) problem(entry.line, "file= names no background bitmap");
      window.background = value;
    } else if (key == "size_mm") {
      read_size_mm(window, entry);
    } else if (key == "window_size_ratio") {
      const auto ratio = decimal_number(value);
      if (ratio && *ratio > 0) {
        window.window_size_ratio = ratio;
      } else {
        problem(entry.line, concat("window_size_ratio ", Quoted{value}, " is not a number above 0"));
      }
    } else if (key == "position") {
      const auto position = whole_number(value);
      if (position && *position >= 0 && *position <= 8) {
        window.position = position;
      } else {
        problem(entry.line, concat("position ", Quoted{value}, " is not one of 0 to 8 (the corners, edges and "
                                   "centre of the screen)"));
      }
    } else if (key == "visible") {
      const std::string lower = lower_ascii(value);
      if (lower == "1" || lower == "yes" || lower == "true") {
        window.visible = true;
      } else if (lower == "0" || lower == "no" || lower == "false") {
        window.visible = false;
      } else {
        problem(entry.line, concat("visible ", Quoted{value}, " is not 1 or 0"));
      }
    } else if (key == "ident") {
      window.ident = value;
    } else {
      return false;
    }
    return true;
  }

  void read_size_mm(WindowConfig& window, const ProfileEntry& entry) {
    const std::vector<Field> fields = split_fields(entry.value);
    std::optional<int> width;
    std::optional<int> height;
    if (!fields.empty()) width = whole_number(fields[0].text);
    if (fields.size() > 1) height = whole_number(fields[1].text);
    const bool good = (fields.size() == 1 || fields.size() == 2) && width && *width > 0 &&
                      (fields.size() == 1 || (height && *height > 0));
    if (!good) {
      problem(entry.line, concat("size_mm ", Quoted{entry.value}, " is not a width, or a width and a height, "
                                 "in whole units above 0"));
      return;
    }
    window.size_mm_width = width;
    window.size_mm_height = height;
  }

  std::optional<GaugeLine> read_gauge_line(int number, const ProfileEntry& entry) {
    const std::string where = gauge_key(number);
    auto bad = [&](const std::string& reason) {
      problem(entry.line, concat(where, ": ", reason));
      return std::nullopt;
    };
    std::vector<Field> fields = split_fields(entry.value);
    while (!fields.empty() && fields.back().text.empty()) fields.pop_back();  // a trailing comma
    if (fields.empty() || fields[0].text.empty()) return bad("names no gauge");

    GaugeLine gauge;
    gauge.number = number;
    gauge.line = entry.line;
    const std::string& name = fields[0].text;
    if (const size_t bang = name.find('!'); bang != std::string::npos) {
      gauge.named_module = true;
      gauge.module = trim(name.substr(0, bang));
      gauge.gauge = trim(name.substr(bang + 1));
      if (gauge.module.empty() || gauge.gauge.empty()) {
        return bad(concat(Quoted{name}, " is not module!gauge: a name is missing on one side of the '!'"));
      }
    } else {
      gauge.module = name;
      gauge.gauge = name;
    }
    if (fields.size() < 3) return bad("needs x and y after the gauge name");
    if (!gauge.named_module && fields.size() > 5) {
      return bad(concat("the one-name form takes name, x, y, width and height only (", Quoted{name},
                        "); a parameter needs the module!gauge form"));
    }

    static constexpr const char* kWhat[] = {"", "x", "y", "width", "height"};
    std::optional<int> numbers[5];
    for (size_t i = 1; i < std::min<size_t>(fields.size(), 5); ++i) {
      const std::string& text = fields[i].text;
      if (text.empty() && i >= 3) continue;  // an empty size keeps the bitmap's own
      numbers[i] = whole_number(text);
      if (!numbers[i]) return bad(concat(kWhat[i], " ", Quoted{text}, " is not a whole number"));
      if (i >= 3 && *numbers[i] <= 0) return bad(concat(kWhat[i], " ", *numbers[i], " is not above 0"));
    }
    if (numbers[4] && !numbers[3]) return bad("a height needs a width before it");
    gauge.x = *numbers[1];
    gauge.y = *numbers[2];
    gauge.width = numbers[3];
    gauge.height = numbers[4];
    if (fields.size() > 5) gauge.parameter = trim(std::string_view(entry.value).substr(fields[5].offset));
    return gauge;
  }

  void note_unused_sections() {
    for (const auto& [lower_name, section] : sections_) {
      if (section == titles_section_ || window_section_names_.contains(lower_name)) continue;
      note_once("section " + lower_name, section->line, concat("section [", section->name, "] is not used"));
    }
  }

  PanelConfig& config_;
  std::map<std::string, const ProfileSection*> sections_;  // by lower-case name
  const ProfileSection* titles_section_ = nullptr;
  std::map<int, const ProfileEntry*> titles_;
  std::set<std::string> window_section_names_;
  std::map<int, const ProfileSection*> used_windows_;
  std::set<std::string> noted_;
};

}  // namespace

bool PanelConfig::has_problems() const {
  return std::any_of(messages.begin(), messages.end(),
                     [](const Message& m) { return m.severity == Severity::Problem; });
}

const WindowConfig* PanelConfig::window(int number) const {
  for (const WindowConfig& w : windows) {
    if (w.number == number) return &w;
  }
  return nullptr;
}

std::string format_message(const std::filesystem::path& file, const Message& message) {
  std::string out = file.string();
  if (message.line > 0) out += concat(":", message.line);
  out += ": ";
  if (message.severity == Severity::Warning) out += "warning: ";
  if (message.severity == Severity::Note) out += "note: ";
  return out + message.text;
}

void print_messages(const std::filesystem::path& file, std::vector<Message> messages, bool notes) {
  std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) { return a.line < b.line; });
  for (const Message& m : messages) {
    if (m.severity != Severity::Note || notes) std::fprintf(stderr, "%s\n", format_message(file, m).c_str());
  }
}

std::string problem_lines(const std::vector<Message>& messages, int most) {
  std::string out;
  for (const Message& m : messages) {
    if (m.severity != Severity::Problem || m.line <= 0 || most-- <= 0) continue;
    out += concat(out.empty() ? "" : "; ", "line ", m.line, ": ", m.text);
  }
  return out;
}

Result<PanelConfig> parse_panel_config(std::string_view bytes, const std::filesystem::path& file) {
  // Before the end-of-file byte (0x1A) that ends the text, a NUL says it is no text file at all.
  // (UTF-16 text, full of them, is told apart by the reader below.)
  const std::string_view text_part = bytes.substr(0, bytes.find('\x1A'));
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (const size_t nul = text_part.find('\0'); nul != std::string_view::npos && !utf16)
    return fail(file.string(), ":", line_at(bytes, nul), ": is not a text file (a NUL byte at offset ", nul, ")");
  Result<ProfileText> text = split_profile_text(bytes);
  if (!text) return context(file.string(), text.error());
  PanelConfig config;
  config.file = file;
  Reader(config).read(text.value());
  if (config.windows.empty()) {
    // The message names the first line that could not be read, which is most likely why, else the
    // first one warned of (a window with no title, one after a gap).
    std::string unread = problem_lines(config.messages);
    int first = 0;
    for (Severity severity : {Severity::Problem, Severity::Warning}) {
      for (const Message& m : config.messages) {
        if (first == 0 && m.severity == severity && m.line > 0) {
          first = m.line;
          if (unread.empty()) unread = concat("line ", m.line, ": ", m.text);
        }
      }
    }
    return fail(file.string(), first > 0 ? concat(":", first) : std::string(),
                ": no window: a panel needs [Window Titles] with Window00= and a [Window00] section",
                unread.empty() ? "" : " (" + unread + ")");
  }
  return config;
}

Result<PanelConfig> read_panel_config(const std::filesystem::path& path) {
  // Real panel.cfg files are a few kilobytes; anything this large is not one, and reading it
  // whole would only cost memory.
  constexpr uintmax_t kMaxBytes = 4 << 20;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return fail(path.string(), ": is a directory, not a panel.cfg");
  if (std::filesystem::is_regular_file(path, error)) {
    if (const uintmax_t size = std::filesystem::file_size(path, error); !error && size > kMaxBytes)
      return fail(path.string(), ": is ", size, " bytes, more than any panel.cfg (at most ", kMaxBytes, ")");
  }
  // Errors say what the system said ("PATH: Permission denied", "PATH: no such file") or what
  // the path is instead of a file.
  auto bytes = read_input_file(path.string(), kMaxBytes);
  if (!bytes) return bytes.error();
  return parse_panel_config(std::string(bytes.value().begin(), bytes.value().end()), path);
}

}  // namespace pp::panel
