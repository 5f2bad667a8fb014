// The built `panelhost inspect` as a user runs it: over every module in dist/ (status 0), over
// broken modules and a corpus of unusual and malformed PE files (status 2 and exactly one line on
// stderr). Each run is a child process with a memory limit and a time limit, so a crash, a hang
// or an unbounded allocation shows up as a failed run rather than taking the test down.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/inspection/module_image.h"
#include "tests/support/command_run.h"
#include "tests/support/testdata.h"

namespace pp::test {
namespace {

// Runs `panelhost inspect <file> [--json]` with a memory, a CPU and a time limit of its own.
CommandRun inspect(const fs::path& file, bool json, const Scratch& scratch) {
  std::vector<std::string> args = {"inspect", file.string()};
  if (json) args.push_back("--json");
  RunSettings limits;
  limits.time_limit = std::chrono::seconds(20);
  limits.memory_limit = rlim_t{1} << 30;
  limits.cpu_seconds = 10;
  return run_panelhost(args, scratch, limits);
}

// Exit status 2 and one line on stderr that names the file.
::testing::AssertionResult refused_with_one_line(const CommandRun& run, const fs::path& file) {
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
    const CommandRun text = inspect(entry.path(), false, scratch);
    ASSERT_TRUE(text.exited && text.status == 0) << text.description << "; stderr: " << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("Gauge name: \""), std::string::npos) << text.out;
    const CommandRun json = inspect(entry.path(), true, scratch);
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
  const CommandRun run = inspect(missing, false, scratch);
  EXPECT_TRUE(refused_with_one_line(run, missing));

  ModuleImage module("SARN.RPM.gau");
  module.put_u32(module.element(0).address + 40, 0xFFFFFFF0);  // the background's child list
  const fs::path broken = scratch.dir() / "SARN.RPM.gau";
  std::ofstream(broken, std::ios::binary)
      .write(reinterpret_cast<const char*>(module.bytes().data()), static_cast<std::streamsize>(module.bytes().size()));
  for (bool json : {false, true}) {
    const CommandRun broken_run = inspect(broken, json, scratch);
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
      {scratch.dir() / "missing.gau", "cannot open the file: No such file or directory"},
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
    const CommandRun run = inspect(c.path, false, scratch);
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
