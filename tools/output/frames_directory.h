// The frames of a play, one PNG file each, in a directory that replaces DIR whole at the end or not
// at all. They are written into a new hidden directory beside DIR; when the last one is in, the
// new directory takes DIR's place in one step (the old one swapped out and removed), so DIR
// never holds some frames of one play and some of another. On an error or a signal the new
// directory is removed and DIR stays as it was.
//
// A play killed outright (SIGKILL) leaves its new directory behind, named .DIR.panelhost-PID-*;
// the next play into DIR removes it once that process is gone.
//
// Only a directory of frames is replaced: DIR must be new, empty, or hold nothing but files named
// frame-NNNN.png, so a mistyped DIR never takes anything else with it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "host/base/result.h"

namespace pp {

class FramesDirectory {
 public:
  static Result<FramesDirectory> create(const std::string& dir);

  FramesDirectory(FramesDirectory&& other) noexcept;
  FramesDirectory& operator=(FramesDirectory&&) = delete;
  FramesDirectory(const FramesDirectory&) = delete;
  // Without commit(): the new directory is removed and DIR stays as it was.
  ~FramesDirectory();

  // A file of the new directory; `name` is a plain file name.
  Status write(const std::string& name, const void* data, size_t size);
  // Syncs the new directory and puts it in DIR's place.
  Status commit();
  void abandon();

  const std::string& path() const { return path_; }

 private:
  FramesDirectory() = default;
  Error failed(const std::string& what, int error) const;

  std::string path_;         // as the user named it, for messages
  std::string destination_;  // DIR, resolved
  std::string temporary_;    // the new directory while it is written
  bool replaces_ = false;    // DIR exists
  int fd_ = -1;              // the new directory, open
  int unfinished_ = -1;
};

// Whether a file name is one a frames directory holds: frame-, digits, .png.
bool is_frame_file_name(const std::string& name);

}  // namespace pp
