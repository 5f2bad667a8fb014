#include "tools/engine/engine_choice.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "host/readers/input_file.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_imports.h"

namespace pp {

namespace {

// A facts file lists ten modules; a few hundred KiB is already far more than one could hold.
constexpr size_t kMaxFactsFile = 1 << 20;

bool same_file_name(const std::string& a, const std::string& b) {
  // The simulator's file system ignores case, so a module copied as sarn.rpm.gau is still ours
  // when its bytes are.
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

Result<Engine> parse_engine(const std::string& text) {
  for (const auto& [name, engine] : kEngineNames) {
    if (text == name) return engine;
  }
  return Error{"--engine: say auto, native, standin or wine"};
}

std::string module_facts_path(const std::string& native_dir) {
  return (std::filesystem::path(native_dir) / "modules.json").string();
}

Result<std::vector<BuiltModule>> read_module_facts(const std::string& facts_path) {
  auto text = read_input_file(facts_path, kMaxFactsFile);
  if (!text) return text.error();
  const auto json = nlohmann::json::parse(text.value().begin(), text.value().end(), nullptr, false);
  const std::string not_facts = shown_path(facts_path) + ": not a module facts file: ";
  if (json.is_discarded()) return Error{not_facts + "not JSON"};
  if (!json.is_object() || !json.contains("modules") || !json["modules"].is_array())
    return Error{not_facts + "no \"modules\" list"};
  std::vector<BuiltModule> modules;
  for (const auto& entry : json["modules"]) {
    BuiltModule m;
    for (auto [key, field] : {std::pair{"module", &m.module}, {"file", &m.file}, {"sha256", &m.sha256}}) {
      if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string())
        return Error{not_facts + "module " + std::to_string(modules.size() + 1) + " has no \"" + key + "\""};
      *field = entry[key].get<std::string>();
    }
    modules.push_back(std::move(m));
  }
  return modules;
}

std::string sha256_hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) std::abort();
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string imported_dlls(std::span<const uint8_t> bytes) {
  auto pe = PeFile::parse(bytes);
  if (!pe) return {};
  auto dlls = read_imports(pe.value());
  if (!dlls) return {};
  std::string names;
  for (const ImportedDll& dll : dlls.value()) {
    std::string name;
    for (char c : dll.dll_name) name += (c >= 0x20 && c < 0x7f) ? c : '?';
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

Result<EngineChoice> choose_engine(Engine asked, const std::string& path, std::span<const uint8_t> bytes,
                                   const std::string& native_dir, std::string (*wine_missing)()) {
  if (asked == Engine::kStandin) return EngineChoice{};
  if (asked == Engine::kWine) return EngineChoice{false, true, {}, "asked for"};
  const std::string file = std::filesystem::path(path).filename().string();
  // Why the native build cannot run this file; an error when it was asked for.
  auto not_native = [&](const std::string& why) -> Result<EngineChoice> {
    if (asked == Engine::kNative) return Error{shown_path(path) + ": --engine native: " + why};
    // The stand-in serves modules that import nothing; one that imports DLLs needs Windows' own.
    const std::string dlls = imported_dlls(bytes);
    if (dlls.empty()) return EngineChoice{false, false, {}, why};
    const std::string missing = wine_missing ? wine_missing() : std::string("the Wine engine is not offered here");
    if (!missing.empty())
      return Error{shown_path(path) + ": imports " + dlls + ", which the 32-bit stand-in cannot give it, and " + missing};
    return EngineChoice{false, true, {}, "imports " + dlls};
  };
  auto facts = read_module_facts(module_facts_path(native_dir));
  if (!facts) return not_native("no record of our native builds (" + facts.error().message + ")");
  const BuiltModule* built = nullptr;
  for (const BuiltModule& m : facts.value()) {
    if (same_file_name(m.file, file)) built = &m;
  }
  if (!built) return not_native("our build has no module of this file name");
  if (sha256_hex(bytes) != built->sha256)
    return not_native("not the bytes of our build of " + built->file + " (the SHA-256 digests differ)");
  const std::string library = (std::filesystem::path(native_dir) / (built->module + ".so")).string();
  if (!std::filesystem::is_regular_file(library))
    return not_native("its native build " + shown_path(library) + " is missing");
  return EngineChoice{true, false, library, "digest matches our build"};
}

std::string engine_line(const std::string& path, const EngineChoice& choice, const std::string& runner) {
  std::string line = "panelhost: " + shown_path(path) + ": engine: ";
  if (choice.native) return line + "native build (" + choice.why + ")";
  if (choice.wine) return line + "Wine (Windows' own loader); " + choice.why;
  line += "32-bit stand-in (" + shown_path(runner.empty() ? "run directly" : runner) + ")";
  return choice.why.empty() ? line : line + "; " + choice.why;
}

}  // namespace pp
