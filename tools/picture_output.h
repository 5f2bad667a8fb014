// Writes what a gauge shows: a PNG from the native panelhost, the scene as JSON from the 32-bit
// stand-in (which has no renderer; `panelhost paint` turns such a scene into a PNG).
#pragma once

#include <string>

#include "tools/session.h"

namespace pp {

int write_picture(Session& session, const std::string& path);

}  // namespace pp
