#include "host/loading/module_resources.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/module_contract.h"
#include "host/base/message.h"

namespace pp {

Result<std::vector<uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Error{std::string("cannot open the file: ") + std::strerror(errno)};
  const std::streamoff size = in.tellg();
  if (size < 0) return Error{std::string("cannot read the file: ") + std::strerror(errno)};
  if (static_cast<uint64_t>(size) > contract::kMaxModuleBytes)
    return fail("the file is larger than ", contract::kMaxModuleBytes >> 20, " MiB");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return Error{std::string("cannot read the file: ") + std::strerror(errno)};
  return bytes;
}

Result<ModuleResources> ModuleResources::open(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes.error();
  return from_bytes(std::move(bytes).value());
}

Result<ModuleResources> ModuleResources::from_bytes(std::vector<uint8_t> bytes) {
  ModuleResources r;
  r.bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  auto pe = PeFile::parse(std::span<const uint8_t>(*r.bytes_));
  if (!pe) return pe.error();
  r.pe_ = std::make_shared<const PeFile>(std::move(pe).value());
  auto resources = read_resources(*r.pe_);
  if (!resources) return resources.error();
  r.resources_ = std::move(resources).value();
  return r;
}

Result<Bitmap> ModuleResources::bitmap(uint32_t resource) const {
  const Resource* other_language = nullptr;
  for (const Resource& res : resources_) {
    if (!res.type.is(kResourceTypeBitmap) || !res.name.is(resource)) continue;
    if (!res.language.is(kLanguageEnglishUs)) {
      other_language = &res;
      continue;
    }
    auto bytes = resource_bytes(*pe_, res);
    if (!bytes) return bytes.error();
    return decode_dib(bytes.value());
  }
  if (other_language) return fail("bitmap ", Hex{resource}, " exists only in language ", other_language->language.to_string());
  return fail("the module has no bitmap ", Hex{resource});
}

Result<Image> ModuleResources::image(uint32_t resource) const {
  auto decoded = bitmap(resource);
  if (!decoded) return decoded.error();
  return to_image(decoded.value());
}

Image to_image(const Bitmap& bitmap) {
  Image image;
  image.width = bitmap.width;
  image.height = bitmap.height;
  image.rgb.reserve(bitmap.pixels.size());
  for (const Rgb& p : bitmap.pixels) image.rgb.push_back(uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b);
  return image;
}

}  // namespace pp
