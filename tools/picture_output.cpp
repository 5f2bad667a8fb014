#include "tools/picture_output.h"

#include <cstdio>
#include <fstream>

#include "host/scene/scene.h"
#if defined(PP_NATIVE_HOST)
#include "host/scene/render.h"
#endif

namespace pp {

int write_file(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)))
    return std::fprintf(stderr, "panelhost: cannot write %s\n", path.c_str()), kExitFailure;
  return kExitOk;
}

int write_picture(Session& s, const std::string& path, const std::string& scene_path) {
  const Scene scene = build_scene(s.host, s.gauge);
  if (!scene_path.empty()) {
    const std::string json = scene_to_json(scene);
    if (int status = write_file(scene_path, json.data(), json.size())) return status;
  }
  if (path.empty()) return kExitOk;
#if defined(PP_NATIVE_HOST)
  auto picture = render(scene, [&](uint32_t resource) { return s.host.image(s.gauge, resource); });
  if (!picture) return std::fprintf(stderr, "panelhost: %s\n", picture.error().message.c_str()), kExitFailure;
  auto png = encode_png(picture.value());
  if (!png) return std::fprintf(stderr, "panelhost: %s\n", png.error().message.c_str()), kExitFailure;
  return write_file(path, png.value().data(), png.value().size());
#else
  const std::string json = scene_to_json(scene);
  return write_file(path, json.data(), json.size());
#endif
}

}  // namespace pp
