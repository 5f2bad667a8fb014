#include "tools/serve/request_framing.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "tools/serve/header_text.h"

namespace pp {

namespace {

constexpr size_t kLongestChunkLine = 256;  // a chunk's size line with its extensions

Framing refused(int status, std::string reason, bool headers_done) {
  Framing f;
  f.state = FramingState::kRefused;
  f.status = status;
  f.reason = std::move(reason);
  f.headers_done = headers_done;
  return f;
}

Framing more_to_come() {
  Framing f;
  f.headers_done = true;
  return f;
}

Framing complete(size_t length) {
  Framing f;
  f.state = FramingState::kComplete;
  f.length = length;
  f.headers_done = true;
  return f;
}

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// A decimal Content-Length, or nothing when it is not one (signs, spaces inside, overflow).
std::optional<uint64_t> decimal(std::string_view s) {
  if (s.empty() || s.size() > 18) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

struct BodyFraming {
  std::optional<uint64_t> content_length;
  bool chunked = false;
  bool expects_continue = false;
};

// Reads the headers that say how the body is framed; every line must end in CRLF, so that the
// parser behind this one cannot see a header boundary this one did not.
std::optional<Framing> read_body_framing(std::string_view header_block, BodyFraming& out) {
  size_t at = header_block.find("\r\n");  // past the request line
  while (at + 2 < header_block.size()) {
    const size_t start = at + 2;
    const size_t end = header_block.find("\r\n", start);
    const std::string_view line = header_block.substr(start, end - start);
    at = end;
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t')
      return refused(400, "a header line is malformed", true);
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (same_text(name, "content-length")) {
      const auto length = decimal(value);
      if (!length) return refused(400, "Content-Length is not a number", true);
      if (out.content_length && *out.content_length != *length)
        return refused(400, "the request has two different Content-Lengths", true);
      out.content_length = length;
    } else if (same_text(name, "transfer-encoding")) {
      if (!same_text(value, "chunked") || out.chunked)
        return refused(501, "only a chunked Transfer-Encoding is understood", true);
      out.chunked = true;
    } else if (same_text(name, "expect")) {
      out.expects_continue = same_text(value, "100-continue");
    }
  }
  if (out.chunked && out.content_length)
    return refused(400, "the request has both Content-Length and Transfer-Encoding", true);
  return std::nullopt;
}

// Walks the chunks from `at`; complete with the request's end, incomplete, or refused.
Framing frame_chunks(std::string_view bytes, size_t at, const FramingLimits& limits) {
  uint64_t content = 0;
  for (;;) {
    const size_t line_end = bytes.find("\r\n", at);
    if (line_end == std::string_view::npos) {
      if (bytes.size() - at > kLongestChunkLine) return refused(400, "a chunk size line is too long", true);
      return more_to_come();
    }
    if (line_end - at > kLongestChunkLine) return refused(400, "a chunk size line is too long", true);
    const std::string_view line = bytes.substr(at, line_end - at);
    uint64_t size = 0;
    size_t digits = 0;
    for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
      size = size * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(line[digits]))
                                                   ? line[digits] - '0'
                                                   : std::tolower(line[digits]) - 'a' + 10);
      if (size > limits.body_bytes) return refused(413, "the request body is larger than " + std::to_string(limits.body_bytes) + " bytes", true);
    }
    if (digits == 0 || (digits < line.size() && line[digits] != ';' && line[digits] != ' ' && line[digits] != '\t'))
      return refused(400, "a chunk size is not a hexadecimal number", true);
    content += size;
    if (content > limits.body_bytes)
      return refused(413, "the request body is larger than " + std::to_string(limits.body_bytes) + " bytes", true);
    at = line_end + 2;
    if (size == 0) break;
    if (bytes.size() < at + size + 2) return more_to_come();
    if (bytes.substr(at + size, 2) != "\r\n") return refused(400, "a chunk does not end where its size says", true);
    at += size + 2;
  }
  // Trailer lines, up to an empty one.
  for (;;) {
    const size_t line_end = bytes.find("\r\n", at);
    if (line_end == std::string_view::npos) return more_to_come();
    const bool last = line_end == at;
    at = line_end + 2;
    if (last) return complete(at);
  }
}

}  // namespace

size_t most_buffered_bytes(const FramingLimits& limits) { return limits.header_bytes + 8 * limits.body_bytes + 1024; }

Framing frame_request(std::string_view bytes, const FramingLimits& limits) {
  const size_t header_end = bytes.find("\r\n\r\n");
  if (header_end == std::string_view::npos || header_end + 4 > limits.header_bytes) {
    if (bytes.size() >= limits.header_bytes)
      return refused(431, "the request's headers are longer than " + std::to_string(limits.header_bytes) + " bytes", false);
    return Framing{};
  }
  const size_t body_start = header_end + 4;
  const std::string_view header_block = bytes.substr(0, body_start);
  if (header_block.find('\0') != std::string_view::npos) return refused(400, "the request's headers hold a NUL byte", true);
  for (size_t i = 0; i < header_block.size(); ++i) {
    if (header_block[i] == '\n' && (i == 0 || header_block[i - 1] != '\r'))
      return refused(400, "a header line does not end in CRLF", true);
  }

  BodyFraming body;
  if (auto refusal = read_body_framing(header_block, body)) return *refusal;

  Framing f;
  if (body.chunked) {
    f = frame_chunks(bytes, body_start, limits);
  } else {
    const uint64_t length = body.content_length.value_or(0);
    if (length > limits.body_bytes)
      return refused(413, "the request body is larger than " + std::to_string(limits.body_bytes) + " bytes", true);
    f = bytes.size() >= body_start + length ? complete(body_start + length) : more_to_come();
  }
  f.expects_continue = body.expects_continue && f.state == FramingState::kIncomplete;
  if (f.state == FramingState::kIncomplete && bytes.size() >= most_buffered_bytes(limits))
    return refused(413, "the request body is larger than " + std::to_string(limits.body_bytes) + " bytes", true);
  return f;
}

}  // namespace pp
