// A file panelhost writes (a picture, an animation, a scene, a log) replaces its destination whole
// or not at all. It is written into a temporary file beside the destination, flushed to the disk
// and renamed over the destination only when complete; a write that fails (a full disk, a file
// size limit), an output abandoned on an error, or a signal that ends panelhost removes the
// temporary and leaves what was there before untouched. Where the file system can, the temporary
// has no name until it is complete (O_TMPFILE), so even SIGKILL leaves nothing behind.
//
// A destination that exists keeps its permission bits; a new one gets 0666 less the umask, as any
// file a program creates. A destination that is a directory, named pipe, device or socket is
// refused before anything is written; a symbolic link to a file replaces the file it names.
// Errors read "PATH: <the system's error text>" or "PATH: is a directory" and so on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "host/base/result.h"

namespace pp {

class OutputFile {
 public:
  // Opens the temporary beside `path`.
  static Result<OutputFile> create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  // Without commit(): the temporary is removed and the destination stays as it was.
  ~OutputFile();

  Status write(const void* data, size_t size);
  // Flushes, syncs and renames the temporary over the destination. Once only.
  Status commit();
  // Gives up: the temporary is removed now.
  void abandon();

  const std::string& path() const { return path_; }
  size_t bytes_written() const { return written_; }

 private:
  OutputFile() = default;
  Error failed(int error) const;

  std::string path_;         // as the user named it, for messages
  std::string destination_;  // the file that is replaced (a symbolic link followed)
  std::string temporary_;    // the temporary's name; empty while it has none (O_TMPFILE)
  int fd_ = -1;
  int unfinished_ = -1;      // its place in the list a signal handler clears
  size_t written_ = 0;
  mode_t mode_ = 0;          // the permission bits to end with; 0: as created
};

// The process's umask, read without changing it (umask(2) would, for every thread at once).
mode_t process_umask();

// One whole file in one call.
Status write_output_file(const std::string& path, const void* data, size_t size);

}  // namespace pp
