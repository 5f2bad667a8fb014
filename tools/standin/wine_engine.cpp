/*
 * Decides whether a panel or module window can run under Wine and, if so, builds the command line
 * and drive table that describe such a run. wine_window first asks wine_missing, then settles on a
 * master prefix, and only then maps host folders to drive letters and assembles the arguments. The
 * process itself is not started here: the caller gets a StandinWindow to act on. Failures come
 * back as text, either a reason string that is empty on success or an Error.
 */
#include "tools/standin/wine_engine.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/base/message.h"
#include "host/readers/input_file.h"
#include "tools/engine/program_parts.h"
#include "tools/standin/sandbox.h"
#include "tools/standin/wine_room.h"

namespace pp {

namespace {

namespace fs = std::filesystem;

// An environment variable that is set but empty counts as unset, so the built-in path is used.
std::string wine_worker_program() {
  if (const char* env = std::getenv("PANELHOST_WINE_WORKER"); env && *env) return env;
  return program_parts().wine_worker;
}

// Whether the kernel runs Wine's 32-bit loader: it says its version and ends.
bool runs_32_bit_programs() {
  // Running the loader is the test itself, since a file that exists may still be of a kind the
  // kernel refuses to execute.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execl(kWineLoader, kWineLoader, "--version", static_cast<char*>(nullptr));
    // Reached only when execl fails; the nonzero status reads as no. _exit skips the exit handlers
    // and the stdio buffers copied from the parent, which exit would run and flush a second time.
    _exit(126);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so only EINTR repeats it.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A loader killed by a signal has no exit status and counts as unable to run.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns the first obstacle found, or an empty string. The loader's presence is checked before it
// is run, so a missing Wine is not reported as a kernel limit.
std::string probe_wine() {
  std::error_code error;
  if (!fs::is_regular_file(kWineLoader, error))
    return "Wine is not installed (Debian's wine and wine32:i386; scripts/setup installs them)";
  if (!runs_32_bit_programs()) return "this kernel cannot run 32-bit programs, which Wine's loader is";
  if (!sandbox_support().namespaces)
    return "this kernel grants no user namespace without privilege, which the Wine engine's containment needs";
  const std::string worker = wine_worker_program();
  if (worker.empty() || !fs::is_regular_file(worker, error))
    return "the Windows build of the window worker is not found" + (worker.empty() ? std::string() : " (" + worker + ")") +
           ": set PANELHOST_WINE_WORKER to it";
  return {};
}

// Relative values of either variable are ignored; empty means no usable cache folder.
std::string user_cache_prefix() {
  fs::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') cache = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home == '/') cache = fs::path(home) / ".cache";
  else return {};
  return (cache / "panelhost" / "wine-prefix").string();
}

// Resolves links and relative parts and ends the text with one slash, so two spellings of a folder
// compare equal when drives are shared.
std::string absolute_folder(const std::string& path) {
  std::error_code error;
  fs::path folder = fs::weakly_canonical(fs::absolute(path, error), error);
  std::string text = folder.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

}  // namespace

std::string wine_missing() {
  static const std::string missing = probe_wine();
  return missing;
}

Result<std::string> wine_master_prefix() {
  if (const char* env = std::getenv("PANELHOST_WINE_PREFIX"); env && *env) {
    std::error_code error;
    // A folder named explicitly but absent is an error; it does not fall through to the other
    // prefixes.
    if (!fs::is_directory(env, error)) return Error{std::string("PANELHOST_WINE_PREFIX: no folder ") + shown_path(env)};
    return std::string(env);
  }
  std::error_code error;
  if (const std::string& built = program_parts().wine_prefix; !built.empty() && fs::is_directory(built, error))
    return built;
  const std::string cached = user_cache_prefix();
  if (cached.empty()) return Error{"no Wine prefix: the build made none, and there is no cache folder (HOME is not set)"};
  if (fs::is_directory(cached, error)) return cached;
  std::fprintf(stderr, "panelhost: making the Wine prefix %s, once (about ten seconds)\n", shown_path(cached).c_str());
  const std::string failed = make_wine_prefix(cached);
  if (!failed.empty()) return Error{"cannot make the Wine prefix " + shown_path(cached) + ": " + failed};
  return cached;
}

Result<StandinWindow> wine_window(const WineWindowRequest& r) {
  if (const std::string missing = wine_missing(); !missing.empty()) return Error{"the Wine engine cannot run: " + missing};
  auto master = wine_master_prefix();
  if (!master) return master.error();
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return Error{"cannot tell where panelhost is, to start the Wine engine's room: " + error.message()};

  StandinWindow w;
  w.engine = "wine";
  w.frames_per_second = r.rate;
  w.confinement = Confinement::kOwnRoom;
  // Each folder the window needs is one drive letter, from D: on.
  auto drive_for = [&w](const std::string& folder, const std::string& shown) {
    for (const WorkerDrive& d : w.drives) {
      if (d.folder == folder) return d.prefix;
    }
    // The first folder gets D and the second E. At most two folders are mapped per window, so the
    // letters cannot run out.
    const char letter = static_cast<char>('D' + w.drives.size());
    w.drives.push_back({std::string(1, letter) + ":\\", folder, shown});
    return w.drives.back().prefix;
  };
  const std::string& named = r.module_path.empty() ? r.panel_path : r.module_path;
  const std::string file = fs::path(named).filename().string();
  const std::string parent = fs::path(named).parent_path().string();
  const std::string named_on_drive = drive_for(absolute_folder(parent.empty() ? "." : parent), parent.empty() ? "." : parent) + file;
  std::string gauges_on_drive;
  // A panel's modules not beside it are looked for in the gauges folder; one module needs no other.
  if (r.module_path.empty() && !r.gauges_dir.empty() && fs::is_directory(r.gauges_dir, error))
    gauges_on_drive = drive_for(absolute_folder(r.gauges_dir), r.gauges_dir);

  w.command = {self.string(), "wine-room", "--master", master.value(), "--worker", wine_worker_program()};
  for (const WorkerDrive& d : w.drives) {
    const char letter = static_cast<char>(d.prefix[0] - 'A' + 'a');
    std::string folder = d.folder;
    // Drops the trailing slash, so /work/a/ is passed as d=/work/a, but keeps the root folder as a
    // lone slash.
    if (folder.size() > 1) folder.pop_back();
    w.command.push_back("--drive");
    w.command.push_back(std::string(1, letter) + "=" + folder);
  }
  // Arguments before this separator are for wine-room, those after it for the worker, which sees
  // only drive paths.
  w.command.push_back("--");
  w.command.push_back("window-worker");
  if (r.module_path.empty()) {
    w.command.insert(w.command.end(), {named_on_drive, "--window", std::to_string(r.window)});
  } else {
    w.command.insert(w.command.end(), {"--module", named_on_drive});
  }
  w.command.insert(w.command.end(), {"--rate", std::to_string(r.rate), "--time-limit", number_text(r.time_limit)});
  if (!gauges_on_drive.empty()) w.command.insert(w.command.end(), {"--gauges", gauges_on_drive});
  w.command.insert(w.command.end(), r.worker_options.begin(), r.worker_options.end());
  w.name = "Wine running " + (r.module_path.empty() ? "window " + std::to_string(r.window) + " of " + shown_path(r.panel_path)
                                                    : shown_path(r.module_path));
  w.time_limit = r.time_limit;
  return w;
}

}  // namespace pp
