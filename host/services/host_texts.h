// What the host shows for the numbers gauges declare: the help text of a help id (the pointer over
// a gauge), the name of a failure key and of a mouse cursor. The gauges fix only the numbers; their meaning is the
// host's, as the simulator's help and failure tables were its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/gauge_records.h"

namespace pp {

// The help text of a help id, or empty for one the host has no text for.
std::string_view help_text(uint32_t help_id);
// The name of a failure key, or empty for one the host does not know.
std::string_view failure_name(uint32_t key);

// The cursor a mouse area asks for: "up", "down", "left", "right", "hand" or "none".
const char* cursor_name(MouseCursor cursor);

// For a person: "Landing gear (help id 0xab30)", or "help id 0x1234" alone when there is no text.
std::string describe_help(uint32_t help_id);

}  // namespace pp
