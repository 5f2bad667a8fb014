// The room the Wine engine runs in (`panelhost wine-room`, started by the Wine driver, not by
// users): namespaces of its own for users, mounts, the network and processes, in which
//   - the root is a fresh, size-bounded tmpfs (mounted over /tmp in its own mount namespace, so
//     nothing of it exists outside) holding the system's programs and libraries
//     (/usr, /etc, read-only), a few devices, its own /proc and /tmp, and nothing of the user's;
//   - the Wine prefix is the master prefix (made once, read-only) under an overlay whose writes
//     stay in the tmpfs, so a module cannot change the prefix for the next run;
//   - each folder a window needs (the panel's, the modules') is mounted read-only as one drive
//     letter, and P: holds the worker program: no other drive is mapped;
//   - there is no network device but loopback (which is down), and no way back to the user's
//     files through Wine's own path to the Unix file system, since they are not in the root;
//   - Wine's loader is process 1, so when it ends (or is killed) everything it started,
//     wineserver included, ends with it, and nothing is left behind: the tmpfs goes too;
//   - once the mounts are made, Landlock (files read in the room's system folders and drives,
//     written only in the prefix's overlay, wineserver's folder and the room's home, executed only
//     from Wine's folder; no TCP; signals and abstract sockets scoped) and a filter of the system
//     calls Wine never makes (syscall_filter.h) hold Wine and all it starts, unless
//     PANELHOST_SANDBOX=off.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace pp {

// Wine's 32-bit loader, as Debian's wine32 installs it.
inline constexpr const char* kWineLoader = "/usr/lib/wine/wine";

struct WineRoomOptions {
  CLI::App* command = nullptr;
  std::string make_prefix;  // make a master prefix here and stop
  std::string boot;        // make a master prefix here instead (make_wine_prefix runs it)
  std::string master;      // the master prefix (read-only)
  std::string worker;      // panelhost-worker.exe, copied to P:
  std::vector<std::string> drives;  // "d=/path/to/folder"
};

void add_wine_room_command(CLI::App& app, WineRoomOptions& options);
int run_wine_room(const WineRoomOptions& options);

// Makes a master prefix at `folder`, unless one is there (an empty folder is taken): wineboot in a room of its own (no
// network, nothing left running), 32-bit only, with no drive but C:. Made in a sibling folder and
// renamed, so a prefix that exists is whole. Errors say what failed.
std::string make_wine_prefix(const std::string& folder);

}  // namespace pp
