// How the native panelhost talks to the window worker (`panelhost window-worker`, run in the
// 32-bit stand-in): one command a line, as JSON, on the worker's stdin; one answer a line, as JSON,
// on its stdout. An answer whose "scene" is a byte count is followed by that many bytes of panel
// scene (panel_scene_to_json) and a newline.
//
// Commands: {"op":"step","seconds":S} (the aircraft moves on S, then every gauge runs once)
// {"op":"run","seconds":S} (frame after frame at the window's rate) {"op":"advance","seconds":S}
// (the aircraft alone) {"op":"mouse","action":"press|move|release|click|grab","x":X,"y":Y}
// {"op":"hover","x":X,"y":Y} {"op":"set","name":N,"value":V} {"op":"setting","text":"NAME=VALUE"}
// {"op":"key","event":E,"value":V} {"op":"failure","key":K,"active":B}.
// Every answer has "seq", the number of the command line it answers (the first line is 1; the
// answer to the window being open is 0), and "ok" (false with "error" for a command refused), and
// what the command can have changed, where it did: "readings"; "failures", "gauges" and "problems"
// whole, "key_events" and "calls" as the lines since the last answer; the scene (after a step or
// a run). The first answer, given once the window is open, carries all of them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

#include "tools/engine/panel_driver.h"

namespace pp {

// Longer lines are not answers; larger scenes are not scenes.
inline constexpr size_t kMaxWorkerLine = 1 << 20;
inline constexpr size_t kMaxWorkerScene = 64 << 20;

void to_json(nlohmann::json& j, const DriverReading& r);
void from_json(const nlohmann::json& j, DriverReading& r);
void to_json(nlohmann::json& j, const DriverFailure& f);
void from_json(const nlohmann::json& j, DriverFailure& f);
void to_json(nlohmann::json& j, const DriverGauge& g);
void from_json(const nlohmann::json& j, DriverGauge& g);

const char* mouse_action_name(MouseAction action);
std::optional<MouseAction> parse_mouse_action(const std::string& name);

}  // namespace pp
