#include "host/readers/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
// The Windows build (the window worker under Wine) opens files as bytes; it has no sockets,
// non-blocking opens or descriptors inherited across exec to guard against.
#define S_ISSOCK(mode) false
constexpr int kOpenFlags = O_RDONLY | O_BINARY;
#else
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
#endif

namespace pp {

namespace {

constexpr size_t kMaxShownPath = 100;

}  // namespace

const char* not_a_file(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a named pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not a regular file";
}

namespace {

Error failed(const std::string& path, const std::string& reason) {
  return Error{shown_path(path) + ": " + reason};
}

Error failed_with_errno(const std::string& path, int error) {
  if (error == ENOENT) return failed(path, "no such file");
  return failed(path, std::strerror(error));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string shown_path(const std::string& path) {
  std::string shown;
  const size_t first = path.size() > kMaxShownPath ? path.size() - (kMaxShownPath - 3) : 0;
  if (first > 0) shown = "...";
  for (size_t i = first; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    shown += (c < 0x20 || c >= 0x7F) ? '?' : path[i];
  }
  return shown;
}

Result<std::vector<uint8_t>> read_input_file(const std::string& path, size_t max_bytes) {
  if (path.empty()) return Error{"the file name is empty"};
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return failed_with_errno(path, errno);
  if (const char* what = not_a_file(info.st_mode)) return failed(path, what);
  // O_NONBLOCK: should the path turn into a named pipe between stat and open, open still returns
  // at once, and the check on the open file below answers.
  FileDescriptor fd(::open(path.c_str(), kOpenFlags));
  if (fd.get() < 0) return failed_with_errno(path, errno);
  if (fstat(fd.get(), &info) != 0) return failed_with_errno(path, errno);
  if (const char* what = not_a_file(info.st_mode)) return failed(path, what);
  if (static_cast<uint64_t>(info.st_size) > max_bytes)
    return failed(path, "is larger than " + std::to_string(max_bytes) + " bytes");

  // Read to the end rather than trusting the size: a file that grows past the limit meanwhile
  // is refused, one that shrinks is read as it is.
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > max_bytes)
        return failed(path, "is larger than " + std::to_string(max_bytes) + " bytes");
      bytes.resize(bytes.size() * 2 > max_bytes + 1 ? max_bytes + 1 : bytes.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed_with_errno(path, errno);
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace pp
