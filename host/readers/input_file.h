// Reading a file the user named (a module, a scene, a panel): only a regular file is read, and
// everything else is answered at once with what it is, so a named pipe never blocks the reader
// and a directory never reads as "no such file". Messages start with the path as the user typed
// it (control bytes replaced, a very long path cut to its end).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/result.h"

namespace pp {

// The whole file, at most `max_bytes` long. Errors read "PATH: no such file",
// "PATH: is a directory", "PATH: is a named pipe, not a file", "PATH: is a device, not a file",
// "PATH: is larger than N bytes" or "PATH: <the system's error text>".
Result<std::vector<uint8_t>> read_input_file(const std::string& path, size_t max_bytes);

// A path as messages show it: printable ASCII kept, other bytes as '?', and a path longer than
// 100 characters shown as "..." and its last 97.
std::string shown_path(const std::string& path);

// What a path that is not a regular file is ("is a directory", "is a named pipe, not a file"),
// for a message; null for a regular file.
const char* not_a_file(mode_t mode);

}  // namespace pp
