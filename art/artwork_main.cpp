// artwork tool: draws one gauge's bitmaps and writes each as OUTDIR/<resource, 4 hex digits>.bmp
// (1000.bmp, 2003.bmp, ...), creating OUTDIR. Silent on success; a message and exit status 1 on
// any failure.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"

namespace {

// The number becomes lower-case hex padded to at least four digits, so 0x2a gives 002a.bmp. Even
// eight digits with the suffix and terminator take 13 bytes, so the buffer holds the name of every
// uint32_t.
std::string file_name(uint32_t resource) {
  char name[16];
  std::snprintf(name, sizeof name, "%04x.bmp", resource);
  return name;
}

void write_file(const std::filesystem::path& path, const art::IndexedImage& image) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + path.string());
  art::write_bmp8(image, [&file](const void* data, size_t size) {
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  });
  // Closing flushes what is still buffered. The stream keeps its failure state, so the one test
  // below catches a failed write of any piece as well as a failed flush.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "artwork_tool";
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", program);
    return 1;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::set<uint32_t> written;
    for (const art::Artwork& art : art::gauge_artwork()) {
      if (art.resource > 0xffff) throw std::runtime_error("resource number " + std::to_string(art.resource) + " is out of range");
      // A repeated number would silently overwrite the earlier image's file. Files written before
      // a throw stay in the output directory.
      if (!written.insert(art.resource).second) throw std::runtime_error("resource " + file_name(art.resource) + " drawn twice");
      write_file(dir / file_name(art.resource), art.image);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
  return 0;
}
