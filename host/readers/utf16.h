// UTF-16 (as stored in resources and version information) to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pp {

// Converts UTF-16 code units to UTF-8. An unpaired surrogate becomes U+FFFD rather than an
// error: names and version strings are shown to people, and one bad unit should not hide them.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace pp
