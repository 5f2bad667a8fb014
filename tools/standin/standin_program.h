// Which 32-bit stand-in runs foreign modules, and what runs it. Every command starts it the same
// way, through StandinDriver (standin_driver.h).
#pragma once

#include <string>

namespace pp {

// The stand-in's path ($PANELHOST32, else the one installed or built beside panelhost), or empty
// when it is missing.
std::string standin_panelhost();

// Why standin_panelhost() is empty: "the 32-bit stand-in that would run it is not found: no
// program PATH (where PATH came from); set PANELHOST32 to it".
std::string standin_missing();

// What runs the stand-in: $PANELHOST_QEMU when set (empty: the kernel starts it directly), else
// qemu-i386.
std::string standin_runner();

}  // namespace pp
