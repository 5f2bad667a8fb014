// The key a page must show before it may use the live panel's API. Served beyond loopback, anyone
// on the network could reach the panel: the key, printed once in the page's address, is what
// tells its pilot's browser from the rest.
#pragma once

#include <string>
#include <string_view>

#include "host/base/result.h"

namespace pp {

// 32 bytes from the kernel's random source, as 64 hexadecimal digits.
Result<std::string> new_access_key();

// The key kept in `path`, or a new one written there (mode 0600) when there is no such file. A
// file that others may read or write, that is not a plain file, or that does not hold a key of
// 32 to 256 letters, digits, '-' or '_' is refused: a key others can read is no key.
Result<std::string> key_from_file(const std::string& path);

// Whether `given` is the key, in time that does not depend on where they differ.
bool key_matches(std::string_view given, std::string_view key);

}  // namespace pp
