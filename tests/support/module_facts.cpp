#include "tests/support/module_facts.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace pp::testing {

namespace {

bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "0x1000" as a number, or false for anything else.
bool parse_bitmap(const std::string& text, uint32_t& number) {
  if (text.size() < 3 || text.size() > 6 || text.compare(0, 2, "0x") != 0) return false;
  const std::string digits = text.substr(2);
  if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
  return true;
}

}  // namespace

std::string module_facts_path() { return PP_MODULE_FACTS; }

Result<std::vector<ModuleFacts>> parse_module_facts(const std::string& json_text) {
  const nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error{"the module facts are not valid JSON"};
  if (!doc.is_object() || !doc.contains("modules") || !doc["modules"].is_array()) {
    return Error{"the module facts hold no \"modules\" list"};
  }
  std::vector<ModuleFacts> all;
  for (const nlohmann::json& entry : doc["modules"]) {
    const std::string where = "module " + std::to_string(all.size() + 1);
    if (!entry.is_object()) return Error{where + " is not an object"};
    ModuleFacts facts;
    const std::pair<const char*, std::string*> fields[] = {
        {"module", &facts.module},
        {"file", &facts.file},
        {"gauge", &facts.gauge},
        {"directory", &facts.directory},
        {"sha256", &facts.sha256},
        {"file_description", &facts.file_description},
        {"file_version", &facts.file_version},
        {"product_name", &facts.product_name},
        {"product_version", &facts.product_version},
    };
    for (const auto& [key, field] : fields) {
      if (!entry.contains(key) || !entry[key].is_string() || entry[key].get<std::string>().empty()) {
        return Error{where + " has no \"" + key + "\" text"};
      }
      *field = entry[key].get<std::string>();
    }
    if (facts.sha256.size() != 64 || !is_lower_hex(facts.sha256)) {
      return Error{facts.module + ": \"sha256\" is not 64 lower-case hex digits"};
    }
    if (!entry.contains("bitmaps") || !entry["bitmaps"].is_array()) {
      return Error{facts.module + " has no \"bitmaps\" list"};
    }
    for (const nlohmann::json& bitmap : entry["bitmaps"]) {
      uint32_t number = 0;
      if (!bitmap.is_string() || !parse_bitmap(bitmap.get<std::string>(), number)) {
        return Error{facts.module + ": bitmap " + bitmap.dump() + " is not a 0x number of up to four digits"};
      }
      facts.bitmaps.push_back(number);
    }
    all.push_back(std::move(facts));
  }
  return all;
}

Result<std::vector<ModuleFacts>> read_module_facts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read the module facts " + path + " (the build writes them)"};
  std::ostringstream text;
  text << in.rdbuf();
  auto facts = parse_module_facts(text.str());
  if (!facts.ok()) return Error{path + ": " + facts.error().message};
  return facts;
}

}  // namespace pp::testing
