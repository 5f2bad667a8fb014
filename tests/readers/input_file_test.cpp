// The one reader for files the user names: a regular file is read whole (within its limit);
// anything else is answered at once with what it is, never a block on a pipe and never
// "no such file" for something that is there.
#include "host/readers/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/command_run.h"

namespace pp::test {
namespace {

TEST(InputFile, ReadsARegularFileWholeUpToItsLimit) {
  Scratch scratch;
  const std::string path = (scratch / "four").string();
  std::ofstream(path) << "1234";
  auto bytes = read_input_file(path, 4);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), "1234");

  auto too_large = read_input_file(path, 3);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().message, path + ": is larger than 3 bytes");

  std::ofstream(scratch / "empty");
  auto empty = read_input_file((scratch / "empty").string(), 3);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
}

TEST(InputFile, NamesWhatAPathIsWhenItIsNoFile) {
  Scratch scratch;
  ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0600), 0);
  std::ofstream(scratch / "locked") << "x";
  fs::permissions(scratch / "locked", fs::perms::none);
  const bool root = geteuid() == 0;  // root reads a file whatever its permissions say

  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {(scratch / "missing.gau").string(), "no such file"},
      {(scratch / "missing" / "deeper.gau").string(), "no such file"},
      {scratch.dir().string(), "is a directory"},
      {(scratch / "pipe").string(), "is a named pipe, not a file"},
      {"/dev/zero", "is a device, not a file"},
      {"/dev/null", "is a device, not a file"},
      {(scratch / "locked").string(), root ? "" : "Permission denied"},
  };
  for (const Case& c : cases) {
    auto bytes = read_input_file(c.path, 1 << 20);
    if (c.message.empty()) continue;
    ASSERT_FALSE(bytes.ok()) << c.path;
    EXPECT_EQ(bytes.error().message, c.path + ": " + c.message);
  }
  EXPECT_EQ(read_input_file("", 10).error().message, "the file name is empty");
}

TEST(InputFile, ShowsThePathSafelyOnOneLine) {
  EXPECT_EQ(shown_path("dist/SARN.RPM.gau"), "dist/SARN.RPM.gau");
  EXPECT_EQ(shown_path("a\nb\x1b[2Jc\xff"), "a?b?[2Jc?");
  const std::string long_path = std::string(300, 'd') + "/end.gau";
  const std::string shown = shown_path(long_path);
  EXPECT_EQ(shown.size(), 100u);
  EXPECT_EQ(shown.substr(0, 3), "...");
  EXPECT_EQ(shown.substr(shown.size() - 8), "/end.gau");
}

}  // namespace
}  // namespace pp::test
