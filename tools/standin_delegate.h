// The native panelhost runs only gauges built here. Any other .gau (someone else's module, or one
// of ours without its native build) runs in the 32-bit stand-in under qemu-i386, which maps the
// file itself; its scene is then painted here.
#pragma once

#include <string>
#include <vector>

namespace pp {

// The stand-in's path ($PANELHOST32, else the one this build made), or empty when it is missing.
std::string standin_panelhost();

// Runs the same command line in the stand-in. A picture (-o FILE) becomes a scene there and is
// painted here from the module's bitmaps.
int run_in_standin(const std::string& standin, const std::vector<std::string>& args, const std::string& module_path,
                   const std::string& picture_path);

}  // namespace pp
