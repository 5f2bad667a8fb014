#include "host/services/host_texts.h"

#include <cstdio>

namespace pp {

namespace {

struct Text {
  uint32_t number;
  std::string_view text;
};

constexpr Text kHelpTexts[] = {
    {0xa00f, "Carburettor heat"},
    {0xa020, "Tachometer"},
    {0xa021, "Manifold pressure"},
    {0xa03d, "Engine primer: the knob only moves, it sends nothing; prime with the page's PRIMER button or set primer=3"},
    {0xab30, "Landing gear"},
    {0xab3b, "Autopilot"},
};

constexpr Text kFailureNames[] = {
    {1, "Engine instruments"},
    {10, "Fuel quantity indication"},
    {20, "Electrical system"},
};

std::string_view find(const auto& table, uint32_t number) {
  for (const Text& t : table) {
    if (t.number == number) return t.text;
  }
  return {};
}

}  // namespace

std::string_view help_text(uint32_t help_id) { return find(kHelpTexts, help_id); }

std::string_view failure_name(uint32_t key) { return find(kFailureNames, key); }

std::string describe_help(uint32_t help_id) {
  char number[32];
  std::snprintf(number, sizeof number, "help id 0x%x", help_id);
  const std::string_view text = help_text(help_id);
  return text.empty() ? std::string(number) : std::string(text) + " (" + number + ")";
}

const char* cursor_name(MouseCursor cursor) {
  switch (cursor) {
    case kCursorUp: return "up";
    case kCursorDown: return "down";
    case kCursorLeft: return "left";
    case kCursorRight: return "right";
    case kCursorHand: return "hand";
    default: return "none";
  }
}

}  // namespace pp
