#include "host/panel/profile_text.h"

#include <cstdint>

#include "host/base/message.h"

namespace pp::panel {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The length of the valid UTF-8 sequence starting at text[i], or 0 (overlong forms, surrogates
// and code points past U+10FFFF are not valid).
size_t utf8_sequence(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t code = 0;
  uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Windows-1252 to UTF-8. Bytes 0x80 to 0x9F are the code page's own letters and signs; the five
// it leaves undefined map to the control code of the same number, as Windows converts them.
std::string from_windows_1252(std::string_view text) {
  static constexpr uint16_t k80to9F[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    append_utf8(out, byte >= 0x80 && byte <= 0x9F ? k80to9F[byte - 0x80] : byte);
  }
  return out;
}

// Where a comment starts on a line ("//" or ";"), or the line's length.
size_t comment_start(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';' || (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/')) return i;
  }
  return line.size();
}

class Splitter {
 public:
  explicit Splitter(ProfileText& text) : text_(text) {}

  void line(int number, std::string_view raw) {
    const std::string body = trim(raw.substr(0, comment_start(raw)));
    if (body.empty()) return;
    if (body.front() == '[') {
      header(number, body);
      return;
    }
    if (in_bad_header_) return;
    if (text_.sections.empty()) {
      text_.lines_before_sections.push_back(number);
      return;
    }
    ProfileSection& section = text_.sections.back();
    for (const char c : body) {
      const auto byte = static_cast<uint8_t>(c);
      if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
        section.bad_lines.push_back({number, concat("the line holds the control byte ", Hex{byte},
                                                    ", which no text editor writes")});
        return;
      }
    }
    const size_t equals = body.find('=');
    if (equals == std::string::npos) {
      section.bad_lines.push_back({number, concat(Quoted{body}, " is not key=value")});
      return;
    }
    ProfileEntry entry;
    entry.line = number;
    entry.key = trim(std::string_view(body).substr(0, equals));
    entry.lower_key = lower_ascii(entry.key);
    entry.value = trim(std::string_view(body).substr(equals + 1));
    if (entry.key.empty()) {
      section.bad_lines.push_back({number, concat(Quoted{body}, " has no key before its '='")});
      return;
    }
    section.entries.push_back(std::move(entry));
  }

 private:
  void header(int number, const std::string& body) {
    if (body.back() != ']') {
      text_.bad_headers.push_back({number, concat("section header ", Quoted{body}, " has no closing ']'; the "
                                                  "lines up to the next section are not read")});
      in_bad_header_ = true;
      return;
    }
    in_bad_header_ = false;
    ProfileSection section;
    section.line = number;
    section.name = trim(std::string_view(body).substr(1, body.size() - 2));
    section.lower_name = lower_ascii(section.name);
    text_.sections.push_back(std::move(section));
  }

  ProfileText& text_;
  bool in_bad_header_ = false;
};

}  // namespace

Result<ProfileText> split_profile_text(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return fail("is UTF-16 text; save it as ANSI or UTF-8 text, which the simulator reads");
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (const size_t end = bytes.find('\x1A'); end != std::string_view::npos) bytes = bytes.substr(0, end);
  if (const size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
    return fail("is not a text file (a NUL byte at offset ", nul, ")");
  }

  ProfileText text;
  Splitter splitter(text);
  int number = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view raw = bytes.substr(start, end - start);
    ++number;
    splitter.line(number, is_utf8(raw) ? std::string(raw) : from_windows_1252(raw));
    start = end;
    if (start < bytes.size() && bytes[start] == '\r') ++start;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return text;
}

std::string trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string two_digits(int number) { return number < 10 ? concat("0", number) : concat(number); }

std::vector<Field> split_fields(std::string_view value) {
  std::vector<Field> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    const size_t end = comma == std::string_view::npos ? value.size() : comma;
    fields.push_back({trim(value.substr(start, end - start)), start});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

}  // namespace pp::panel
