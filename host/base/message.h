// Building the one-line error messages: concatenation of text, decimal numbers and hex values
// (g++ 12 has no <format>).
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/base/result.h"

namespace pp {

// A number written as 0x-prefixed lower-case hex in a message.
struct Hex {
  uint64_t value;
};

inline void append_piece(std::string& out, std::string_view text) { out += text; }
inline void append_piece(std::string& out, const char* text) { out += text; }
inline void append_piece(std::string& out, const std::string& text) { out += text; }
inline void append_piece(std::string& out, char c) { out += c; }

inline void append_piece(std::string& out, Hex h) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buffer[16];
  int n = 0;
  uint64_t v = h.value;
  do {
    buffer[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  out += "0x";
  while (n > 0) out += buffer[--n];
}

template <std::integral N>
requires(!std::same_as<N, char> && !std::same_as<N, bool>) void append_piece(std::string& out,
                                                                             N number) {
  out += std::to_string(number);
}

template <class... Pieces>
std::string concat(const Pieces&... pieces) {
  std::string out;
  (append_piece(out, pieces), ...);
  return out;
}

// A number in six significant digits, as messages and tables show one: "2.5", "0.3", "1e+07".
inline std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The shortest text that reads back as the same double ("0.30000000000000004"), for files that
// are read again; "nan", "inf" and "-inf" as the readers take them.
inline std::string exact_number_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : number_text(value);
}

// The line (from 1) that the byte at `offset` of a text is on, for a message about it: "\r\n",
// "\n" and a lone "\r" each end a line.
inline int line_at(std::string_view text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// Text taken from the input (a section or DLL name, a resource key), made safe to put in a
// one-line message: in double quotes, anything but printable ASCII (and the quote itself)
// shown as '?', and cut after 64 characters.
struct Quoted {
  std::string_view text;
};

inline void append_piece(std::string& out, Quoted q) {
  constexpr size_t kMaxShown = 64;
  out += '"';
  for (size_t i = 0; i < q.text.size() && i < kMaxShown; ++i) {
    const auto c = static_cast<unsigned char>(q.text[i]);
    out += (c < 0x20 || c >= 0x7F || c == '"') ? '?' : q.text[i];
  }
  if (q.text.size() > kMaxShown) out += "...";
  out += '"';
}

// The usual way a reader reports a failure: return fail("section ", i, " has ...").
template <class... Pieces>
Error fail(const Pieces&... pieces) {
  return Error{concat(pieces...)};
}

// Prefixes the message of an error coming up from a nested step with what was being read.
inline Error context(std::string_view what, const Error& inner) {
  return Error{concat(what, ": ", inner.message)};
}

}  // namespace pp
