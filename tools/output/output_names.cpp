#include "tools/output/output_names.h"

#include <cctype>
#include <filesystem>

#include "host/readers/input_file.h"

namespace pp {

std::string output_name_problem(const std::string& path, const std::string& extension, const std::string& format) {
  std::string given = std::filesystem::path(path).extension().string();
  if (given.empty()) return {};
  for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (given == extension) return {};
  return shown_path(path) + ": this is written as " + format + "; name it " + extension;
}

CLI::Validator written_as(const std::string& extension, const std::string& format) {
  return CLI::Validator(
      [extension, format](std::string& path) { return output_name_problem(path, extension, format); },
      "", "written as " + format);
}

}  // namespace pp
