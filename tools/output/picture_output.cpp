#include "tools/output/picture_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/readers/input_file.h"
#include "host/scene/scene.h"
#include "tools/output/output_file.h"
#if defined(PP_NATIVE_HOST)
#include "host/scene/render.h"
#endif

namespace pp {

void copy_picture(const PixelView& pixels, RenderedImage& picture) {
  picture.width = pixels.width;
  picture.height = pixels.height;
  picture.argb.resize(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height));
  for (int y = 0; y < pixels.height; ++y)
    std::copy_n(pixels.row(y), pixels.width, picture.argb.begin() + static_cast<ptrdiff_t>(y) * pixels.width);
}

RenderedImage picture_of(const PixelView& pixels) {
  RenderedImage picture;
  copy_picture(pixels, picture);
  return picture;
}

namespace {
int write_failed(const std::string& path, int error) {
  std::fprintf(stderr, "panelhost: %s: %s\n", shown_path(path).c_str(), std::strerror(error));
  return kExitFailure;
}

// "/dev/fd/N" naming a pipe or socket this process was handed open (the native panelhost hands the
// stand-in one for the scene it paints): there is no file to replace, so the bytes go straight in.
// Named pipes on disk are still refused by the file writer.
int handed_pipe(const std::string& path) {
  constexpr std::string_view kPrefix = "/dev/fd/";
  if (path.rfind(kPrefix, 0) != 0) return -1;
  int fd = -1;
  const char* first = path.data() + kPrefix.size();
  const char* last = path.data() + path.size();
  if (auto [end, ec] = std::from_chars(first, last, fd); ec != std::errc() || end != last || fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return -1;
  return fd;
}

int write_to_pipe(const std::string& path, int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return write_failed(path, n < 0 ? errno : EIO);
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return kExitOk;
}
}  // namespace

int write_file(const std::string& path, const void* data, size_t size) {
  if (const int fd = handed_pipe(path); fd >= 0) return write_to_pipe(path, fd, data, size);
  if (Status written = write_output_file(path, data, size); !written)
    return std::fprintf(stderr, "panelhost: %s\n", written.error().message.c_str()), kExitFailure;
  return kExitOk;
}

int finish_standard_output() {
  const bool failed_before = std::ferror(stdout) != 0;
  if (std::fflush(stdout) != 0) return write_failed("standard output", errno);
  if (failed_before) return write_failed("standard output", EIO);
  return kExitOk;
}

}  // namespace pp
