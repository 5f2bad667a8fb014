// The lines of a Windows profile file (an .ini-style text such as panel.cfg) cut into sections and
// key=value entries, as text: what the keys mean is the caller's business.
//
// Bytes: a UTF-8 byte-order mark is skipped and a DOS end-of-file mark (Ctrl-Z) ends the text.
// Each line is taken as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise, and comes out
// as UTF-8. A NUL byte or a UTF-16 byte-order mark means the file is not text: an error.
// Lines end in LF, CRLF or a lone CR. A line starting with "//" or ";" is a comment, and so is
// anything from "//" or ";" on; spaces and tabs around names, '=' and values do not count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/result.h"

namespace pp::panel {

struct ProfileEntry {
  int line = 0;           // from 1
  std::string key;        // as written
  std::string lower_key;  // ASCII letters folded, for matching
  std::string value;      // comment and surrounding spaces removed
};

struct ProfileLine {
  int line = 0;
  std::string text;  // why the line could not be read
};

struct ProfileSection {
  int line = 0;  // of its [header]
  std::string name;
  std::string lower_name;
  std::vector<ProfileEntry> entries;
  std::vector<ProfileLine> bad_lines;  // a line without '=' or with a control byte in it
};

struct ProfileText {
  std::vector<ProfileSection> sections;  // in file order, repeats included
  std::vector<int> lines_before_sections;  // lines above the first [header]
  // A header without its ']': the lines after it, up to the next header, belong to no section.
  std::vector<ProfileLine> bad_headers;
};

Result<ProfileText> split_profile_text(std::string_view bytes);

// Small text helpers shared by the readers of such files.
std::string trim(std::string_view text);
std::string lower_ascii(std::string_view text);
std::string two_digits(int number);  // 7 -> "07", 123 -> "123"

// The comma-separated fields of a value, each trimmed, with where it starts in the value.
struct Field {
  std::string text;
  size_t offset = 0;
};
std::vector<Field> split_fields(std::string_view value);

}  // namespace pp::panel
