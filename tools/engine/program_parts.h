// Where panelhost's parts are, found from where the running program lies, so that an installed
// copy works from any prefix and a build tree works from its own folders. Nothing of a build tree
// is compiled in.
//
// Installed (cmake --install, the Debian package), beside PREFIX/bin/panelhost:
//   PREFIX/lib/pistonpanel/panelhost32         the 32-bit stand-in
//   PREFIX/lib/pistonpanel/panelhost-worker.exe  the window worker for Wine
//   PREFIX/lib/pistonpanel/modules/            the native builds of our gauges and modules.json,
//                                              the record of the bytes they were built from
//   PREFIX/share/pistonpanel/gauges/           the ten .gau files
// In a build tree, a file at its top (kPartsFileName, beside CMakeCache.txt, in the program's
// folder or one or two above it) names the build's own folders, one "name=path" a line:
// native_dir=, gauges_dir=, standin=, wine_worker=, wine_prefix=. It is read only where CMakeCache.txt says that folder is a
// build tree, so no installed prefix picks up such a file by chance.
#pragma once

#include <string>

namespace pp {

inline constexpr const char* kPartsFileName = "panelhost.parts";

struct ProgramParts {
  std::string native_dir;  // the native builds and their record
  std::string gauges_dir;  // the .gau files
  std::string standin;     // the 32-bit stand-in program
  std::string wine_worker; // the window worker for Wine (panelhost-worker.exe)
  std::string wine_prefix; // the master Wine prefix the build made; empty: the user's cache
  std::string found_by;    // how these were found, for messages: "installed beside PATH" and the like
};

// The parts of the program running now (read once; empty paths when its own location is unknown).
const ProgramParts& program_parts();

// The parts of a program at `program` (the path of its executable), as program_parts() finds them.
ProgramParts parts_of_program(const std::string& program);

}  // namespace pp
