// The version resource: the strings a panel designer sees in the file's properties (US English
// when the module has several), and the fixed version numbers.
#include "host/inspection/module_reading.h"
#include "host/readers/version_info.h"

namespace pp::inspection {

Status read_version(ModuleReading& m) {
  if (m.versions.empty()) return ok_status();
  const Resource* chosen = &m.versions.front();
  for (const Resource& r : m.versions) {
    if (r.language.is(kLanguageEnglishUs)) {
      chosen = &r;
      break;
    }
  }
  auto bytes = resource_bytes(m.pe, *chosen);
  if (!bytes) return bytes.error();
  auto info = parse_version_info(bytes.value());
  if (!info) return info.error();
  VersionStrings v;
  if (!info.value().string_tables.empty()) v.language = info.value().string_tables.front().key;
  auto text = [&](const char* key) -> std::optional<std::string> {
    const std::string* value = info.value().find_string(key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  };
  v.file_description = text("FileDescription");
  v.file_version = text("FileVersion");
  v.product_name = text("ProductName");
  v.product_version = text("ProductVersion");
  if (info.value().fixed) {
    v.fixed_file_version = info.value().fixed->file_version();
    v.fixed_product_version = info.value().fixed->product_version();
  }
  m.out.version = std::move(v);
  return ok_status();
}

}  // namespace pp::inspection
