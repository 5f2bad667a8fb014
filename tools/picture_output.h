// Writes what a gauge shows: the picture (a PNG from the native panelhost; from the 32-bit
// stand-in, which has no renderer, the scene as JSON) and, when asked, the scene as JSON.
// `panelhost paint` turns a scene into a PNG. Empty paths are skipped.
#pragma once

#include <string>

#include "tools/session.h"

namespace pp {

int write_picture(Session& session, const std::string& picture_path, const std::string& scene_path = {});

// Writes a file whole; prints the error and returns the exit status on failure.
int write_file(const std::string& path, const void* data, size_t size);

}  // namespace pp
