#include "tools/standin_delegate.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tools/paint_command.h"
#include "tools/session.h"

extern char** environ;

namespace pp {

std::string standin_panelhost() {
  std::string path;
  // A non-empty PANELHOST32 wins outright: if it names no regular file the result is empty, and
  // the built-in path is not tried.
  if (const char* env = std::getenv("PANELHOST32"); env && *env) path = env;
#if defined(PP_DEFAULT_STANDIN)
  else path = PP_DEFAULT_STANDIN;
#endif
  return !path.empty() && std::filesystem::is_regular_file(path) ? path : std::string();
}

namespace {
// The arguments without the picture option: "-o X", "--output X", "--output=X", "-oX".
std::vector<std::string> without_picture_option(const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "--output") {
      ++i;
      continue;
    }
    // Drops "-oout.png" as one argument, but keeps a lone "-o-x".
    if (a.rfind("--output=", 0) == 0 || (a.size() > 2 && a.rfind("-o", 0) == 0 && a[2] != '-')) continue;
    kept.push_back(a);
  }
  return kept;
}

int spawn_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  // The pointers borrow from argv's strings, which must stay unchanged until the spawn returns.
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  pid_t child = 0;
  // posix_spawnp returns an error number rather than -1, and searches PATH for a bare name such as
  // "qemu-i386".
  if (posix_spawnp(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
    return std::fprintf(stderr, "panelhost: cannot start %s (is qemu-user installed?)\n", argv[0].c_str()), kExitFailure;
  int status = 0;
  if (waitpid(child, &status, 0) < 0) return kExitFailure;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::fprintf(stderr, "panelhost: the 32-bit stand-in stopped with signal %d\n", WTERMSIG(status)), kExitBadInput;
}
}  // namespace

int run_in_standin(const std::string& standin, const std::vector<std::string>& args, const std::string& module_path,
                   const std::string& picture_path) {
  std::vector<std::string> argv = {"qemu-i386", standin};
  for (const std::string& a : without_picture_option(args)) argv.push_back(a);
  std::string scene;
  bool own_scene = false;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--scene") scene = args[i + 1];
  }
  for (const std::string& a : args) {
    if (a.rfind("--scene=", 0) == 0) scene = a.substr(8);
  }
  // A scene file the user named is already in argv and is kept afterwards; only one created here
  // is removed.
  if (!picture_path.empty() && scene.empty()) {
    own_scene = true;
    char name[] = "/tmp/panelhost-scene-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return std::fprintf(stderr, "panelhost: cannot create a temporary file\n"), kExitFailure;
    // mkstemp has created the file, which reserves the name; the child opens it by path.
    close(fd);
    scene = name;
    argv.push_back("--scene");
    argv.push_back(scene);
  }
  // The stand-in reports the file it wrote; let it name the picture the user asked for instead.
  if (!picture_path.empty()) setenv("PANELHOST_OUTPUT_NAME", picture_path.c_str(), 1);
  int status = spawn_and_wait(argv);
  if (status == kExitOk && !picture_path.empty()) status = paint_scene(scene, module_path, picture_path);
  if (own_scene) std::filesystem::remove(scene);
  return status;
}

}  // namespace pp
