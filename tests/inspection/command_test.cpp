// The built `panelhost inspect` as a user runs it: over every module in dist/ (status 0), over
// broken modules and a corpus of unusual and malformed PE files (status 2 and exactly one line on
// stderr). Each run is a child process with a memory limit and a time limit, so a crash, a hang
// or an unbounded allocation shows up as a failed run rather than taking the test down.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/inspection/module_image.h"
#include "tests/support/testdata.h"

namespace pp::test {
namespace {

namespace fs = std::filesystem;

constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;
constexpr rlim_t kCpuSeconds = 10;
constexpr auto kWallLimit = std::chrono::seconds(20);

struct Outcome {
  bool exited = false;   // false: killed by a signal or by the time limit
  int status = -1;       // exit status when it exited
  std::string description;  // how it ended, for failure messages
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Scratch {
 public:
  // A directory of its own under $TMPDIR (or /tmp).
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "inspect_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a temporary directory " << pattern;
      return;
    }
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Runs `panelhost inspect <file> [--json]` with its output in files of `scratch`.
Outcome inspect(const fs::path& file, bool json, const Scratch& scratch) {
  const fs::path out_path = scratch.dir() / "stdout", err_path = scratch.dir() / "stderr";
  std::vector<std::string> args = {PANELHOST_PATH, "inspect", file.string()};
  if (json) args.push_back("--json");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Outcome run;
  if (out_fd < 0 || err_fd < 0) {
    run.description = "cannot create output files";
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // In the child only async-signal-safe calls until exec.
    const rlimit memory{kMemoryLimit, kMemoryLimit}, cpu{kCpuSeconds, kCpuSeconds};
    setrlimit(RLIMIT_AS, &memory);
    setrlimit(RLIMIT_CPU, &cpu);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  if (pid < 0) {
    run.description = "fork failed";
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kWallLimit;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    run.description = "did not finish in time";
  } else if (WIFEXITED(status)) {
    run.exited = true;
    run.status = WEXITSTATUS(status);
    run.description = "exited with " + std::to_string(run.status);
  } else {
    run.description = "killed by signal " + std::to_string(WTERMSIG(status));
  }
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

// Exit status 2 and one line on stderr that names the file.
::testing::AssertionResult refused_with_one_line(const Outcome& run, const fs::path& file) {
  if (!run.exited || run.status != 2) return ::testing::AssertionFailure() << run.description << "; stderr: " << run.err;
  const std::string prefix = "panelhost: " + file.filename().string() + ": ";
  if (run.err.rfind(prefix, 0) != 0) return ::testing::AssertionFailure() << "stderr does not start with \"" << prefix << "\": " << run.err;
  if (run.err.back() != '\n' || run.err.find('\n') != run.err.size() - 1 || run.err.size() <= prefix.size() + 1) {
    return ::testing::AssertionFailure() << "stderr is not exactly one line: \"" << run.err << "\"";
  }
  if (!run.out.empty()) return ::testing::AssertionFailure() << "printed to stdout as well: " << run.out;
  return ::testing::AssertionSuccess();
}

TEST(InspectCommand, ReadsEveryShippedModule) {
  Scratch scratch;
  int modules = 0;
  for (const auto& entry : fs::directory_iterator(PP_DIST_DIR)) {
    if (entry.path().extension() != ".gau") continue;
    ++modules;
    SCOPED_TRACE(entry.path().filename().string());
    const Outcome text = inspect(entry.path(), false, scratch);
    ASSERT_TRUE(text.exited && text.status == 0) << text.description << "; stderr: " << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("Gauge name: \""), std::string::npos) << text.out;
    const Outcome json = inspect(entry.path(), true, scratch);
    ASSERT_TRUE(json.exited && json.status == 0) << json.description << "; stderr: " << json.err;
    const auto doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    EXPECT_EQ(doc["file"], entry.path().filename().string());
    EXPECT_NE(text.out.find("Gauge name: \"" + doc["gauges"][0]["name"].get<std::string>() + "\""), std::string::npos);
  }
  EXPECT_GT(modules, 0) << "no modules in " << PP_DIST_DIR;
}

TEST(InspectCommand, AnswersABrokenModuleWithOneLine) {
  Scratch scratch;
  const fs::path missing = scratch.dir() / "Missing.gau";
  const Outcome run = inspect(missing, false, scratch);
  EXPECT_TRUE(refused_with_one_line(run, missing));

  ModuleImage module("SARN.RPM.gau");
  module.put_u32(module.element(0).address + 40, 0xFFFFFFF0);  // the background's child list
  const fs::path broken = scratch.dir() / "SARN.RPM.gau";
  std::ofstream(broken, std::ios::binary)
      .write(reinterpret_cast<const char*>(module.bytes().data()), static_cast<std::streamsize>(module.bytes().size()));
  for (bool json : {false, true}) {
    const Outcome broken_run = inspect(broken, json, scratch);
    ASSERT_TRUE(refused_with_one_line(broken_run, broken));
    EXPECT_EQ(broken_run.err, "panelhost: SARN.RPM.gau: element 0's child list at 0xfffffff0 lies outside the image\n");
  }
}

// What is no module is named at once, never read as one: a pipe does not block, a device is not
// read, and a file of another kind says first that it is not a gauge module.
TEST(InspectCommand, AnswersAPathThatIsNoModuleAtOnce) {
  Scratch scratch;
  const fs::path pipe = scratch.dir() / "pipe.gau", folder = scratch.dir() / "folder.gau";
  const fs::path notes = scratch.dir() / "notes.gau", picture = scratch.dir() / "picture.gau";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(folder);
  std::ofstream(notes) << "these are notes, not a module\n";
  std::ofstream(picture, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  const std::string not_module =
      "not a gauge module (a 32-bit Windows DLL): no MZ signature at the start of the file";
  const fs::path empty = scratch.dir() / "empty.gau";
  std::ofstream{empty};
  const struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {scratch.dir() / "missing.gau", "cannot open the file"},
      {folder, "is a directory, not a gauge module"},
      {pipe, "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {notes, not_module},
      {picture, not_module + " (it starts like a PNG image)"},
      {"/usr/bin/true", not_module + " (it starts like an ELF file, a Linux program or library)"},  // a small ELF file
      {empty, "not a gauge module (a 32-bit Windows DLL): the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const Outcome run = inspect(c.path, false, scratch);
    ASSERT_TRUE(refused_with_one_line(run, c.path));
    EXPECT_EQ(run.err, "panelhost: " + c.path.filename().string() + ": " + c.message + "\n");
  }
}

TEST(InspectCommand, AnswersEveryFileOfThePeCorpusWithOneLine) {
  const fs::path corpus = testing::testdata_dir() / "pe-corpus";
  PP_SKIP_WITHOUT_TESTDATA(corpus);
  Scratch scratch;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_TRUE(refused_with_one_line(inspect(entry.path(), false, scratch), entry.path()))
        << entry.path().filename().string();
  }
  EXPECT_GT(files, 0) << "no files in " << corpus;
}

}  // namespace
}  // namespace pp::test
