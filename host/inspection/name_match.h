// How a name a panel designer might use (the file name, ProductName, ...) differs from the gauge
// name the host matches exactly: in letter case only, in separators only, by a letter or two, by
// a beginning or an end, or altogether.
#pragma once

#include <string>

namespace pp::inspection {

// The words after a quoted candidate in a note, e.g. "differs from the gauge name only in
// letter case". Empty when the two are equal.
std::string describe_difference(const std::string& candidate, const std::string& gauge_name);

// "SARN.RPM.gau" -> "SARN.RPM"; any letter case of the extension.
std::string strip_gau(const std::string& file_name);

}  // namespace pp::inspection
