// Output names that say what is written: a picture named .jpg would be a PNG under a name that
// lies, so a name whose extension is not the one of the format panelhost writes there is refused
// before anything runs. A name without an extension (out, /dev/fd/3) is taken as it is.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace pp {

// Empty when `path` may hold `format`, else the reason: "x.jpg: this is written as a PNG; name it
// .png". Extensions compare without regard to letter case.
std::string output_name_problem(const std::string& path, const std::string& extension, const std::string& format);

// The same as a check on a command-line option.
CLI::Validator written_as(const std::string& extension, const std::string& format);

}  // namespace pp
