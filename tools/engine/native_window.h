// The modules of a panel window as the native builds of our own gauges: only for files whose bytes
// are those our build produced (the digest check of engine_choice.h), each gauge line with records
// of its own.
#pragma once

#include <string>

#include "host/panel/window_session.h"

namespace pp {

// Opens a window's module natively; a file that is not our build's bytes is an error its line
// reports.
ModuleOpener native_window_opener(const std::string& native_dir);

// Why the first module of the layout that is not one of our builds is not ("PATH: no record of our
// native builds (...)", "PATH: not the bytes of our build of ..."), or empty when every one is.
std::string not_our_build(const WindowLayout& layout, const std::string& native_dir);

// Whether every module the layout names is one of our builds, byte for byte.
bool all_our_builds(const WindowLayout& layout, const std::string& native_dir);

}  // namespace pp
