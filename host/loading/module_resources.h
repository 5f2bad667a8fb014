// The bitmap resources of a .gau file, read from the file without running any of its code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/image.h"
#include "host/readers/bmp_reader.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_resources.h"
#include "host/base/result.h"

namespace pp {

inline constexpr uint32_t kLanguageEnglishUs = 1033;

Result<std::vector<uint8_t>> read_file(const std::string& path);

class ModuleResources {
 public:
  static Result<ModuleResources> open(const std::string& path);
  static Result<ModuleResources> from_bytes(std::vector<uint8_t> bytes);

  // The BITMAP resource with this number in language 1033, decoded.
  Result<Bitmap> bitmap(uint32_t resource) const;
  Result<Image> image(uint32_t resource) const;
  const PeFile& pe() const { return *pe_; }
  const std::vector<Resource>& resources() const { return resources_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  std::shared_ptr<const PeFile> pe_;
  std::vector<Resource> resources_;
};

Image to_image(const Bitmap& bitmap);

}  // namespace pp
