// Outputs replaced whole or not at all: a destination that exists with known bytes, a failure at
// each point (the writer abandoned, a file size limit standing in for a full disk, SIGTERM and
// SIGKILL while a long play writes), and afterwards the old bytes intact or the new file complete
// and valid, with no temporary left beside it.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/command_run.h"
#include "tools/output/frames_directory.h"
#include "tools/output/output_file.h"

namespace pp::test {
namespace {

// These nine bytes are no PNG, GIF or flight log, so finding them afterwards shows that the old
// file was left alone.
const std::vector<uint8_t> kOld = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};

// Gives bare names, without going into subdirectories. The set sorts them, so comparisons don't
// depend on the directory's order, and names with a leading dot are listed too, so a hidden
// temporary would show up.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The mask drops the file type bits and keeps the permission bits. A path that cannot be examined
// gives 0, which fails a comparison with 0640 instead of passing unnoticed.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// --- the writer itself -------------------------------------------------------------------------

TEST(OutputFile, ReplacesTheDestinationOnlyWhenCommitted) {
  Scratch scratch;
  const fs::path out = scratch / "picture.png";
  const std::vector<uint8_t> fresh = {'n', 'e', 'w'};
  struct Case {
    const char* what;
    bool commit;
    bool exists_before;
  };
  for (const Case c : {Case{"committed over an old file", true, true}, Case{"abandoned over an old file", false, true},
                       Case{"committed where nothing was", true, false}, Case{"abandoned where nothing was", false, false}}) {
    // The four cases share one directory and one name, so each starts by clearing what the last
    // one left. Removing a file that isn't there is no error, which the first case relies on.
    fs::remove(out);
    if (c.exists_before) {
      write_bytes(out, kOld);
      // 0640 is not the 0644 that a new file gets under the common umask 022, so the mode check
      // below can tell a kept mode from a fresh one.
      ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    }
    {
      // The inner braces matter: without a commit, the file object's destruction at the closing
      // brace is what abandons the write, and the checks after it look at the result.
      auto file = OutputFile::create(out.string());
      ASSERT_TRUE(file.ok()) << file.error().message;
      ASSERT_TRUE(file.value().write(fresh.data(), fresh.size()).ok());
      // The old file is read only where there was one; otherwise two empty vectors are compared
      // and the existence check below does the work.
      EXPECT_EQ(c.exists_before ? read_bytes(out) : std::vector<uint8_t>{}, c.exists_before ? kOld : std::vector<uint8_t>{})
          << c.what << ": nothing shows before the commit";
      EXPECT_EQ(fs::exists(out), c.exists_before) << c.what;
      if (c.commit) ASSERT_TRUE(file.value().commit().ok()) << c.what;
    }
    // The new content is three bytes and the old nine, so equality also shows that no tail of the
    // old file is left behind the new bytes.
    if (c.commit) EXPECT_EQ(read_bytes(out), fresh) << c.what;
    else if (c.exists_before) EXPECT_EQ(read_bytes(out), kOld) << c.what;
    else EXPECT_FALSE(fs::exists(out)) << c.what;
    if (c.commit && c.exists_before) EXPECT_EQ(mode_of(out), 0640u) << c.what << ": the file keeps its mode";
    // Three of the four cases end with picture.png in the directory; abandoning where nothing was
    // must leave it empty. Comparing the whole set catches a leftover under whatever name.
    const std::set<std::string> expected = c.commit || c.exists_before ? std::set<std::string>{"picture.png"}
                                                                       : std::set<std::string>{};
    EXPECT_EQ(names_in(scratch.dir()), expected) << c.what << ": no temporary is left";
  }
}

TEST(OutputFile, ANewFileGetsTheUmasksModeAndALinkKeepsPointingAtTheFileItReplaces) {
  Scratch scratch;
  // The umask belongs to the whole process, so the former value is kept and put back for the tests
  // that follow.
  const mode_t before = ::umask(027);
  ASSERT_TRUE(write_output_file((scratch / "new.csv").string(), "a", 1).ok());
  ::umask(before);
  // 0666 with the bits of 027 taken away is 0640: the group loses write and others lose
  // everything.
  EXPECT_EQ(mode_of(scratch / "new.csv"), 0640u);

  write_bytes(scratch / "target.png", kOld);
  // A relative link target is resolved from the link's own directory, so this points at target.png
  // in the scratch directory wherever the test runs from.
  fs::create_symlink("target.png", scratch / "link.png");
  ASSERT_TRUE(write_output_file((scratch / "link.png").string(), "xy", 2).ok());
  // Renaming a finished file onto the link's own path would turn the link into a regular file. The
  // replacement has to happen at the path the link leads to.
  EXPECT_TRUE(fs::is_symlink(scratch / "link.png"));
  EXPECT_EQ(read_bytes(scratch / "target.png"), (std::vector<uint8_t>{'x', 'y'}));
  EXPECT_EQ(names_in(scratch.dir()), (std::set<std::string>{"link.png", "new.csv", "target.png"}));
}

TEST(OutputFile, RefusesWhatIsNoFileBeforeWritingAnything) {
  Scratch scratch;
  fs::create_directory(scratch / "folder");
  // Opening a named pipe for writing normally blocks until something reads it, so the refusal has
  // to come from looking at the file's type first; otherwise this test would hang.
  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {(scratch / "folder").string(), (scratch / "folder").string() + ": is a directory"},
      {(scratch / "pipe").string(), (scratch / "pipe").string() + ": is a named pipe, not a file"},
      {"/dev/null", "/dev/null: is a device, not a file"},
      {(scratch / "none" / "x.gif").string(), (scratch / "none" / "x.gif").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto file = OutputFile::create(c.path);
    ASSERT_FALSE(file.ok()) << c.path;
    EXPECT_EQ(file.error().message, c.message);
  }
  // The refused calls must leave no trace, neither beside the folder and the pipe nor inside the
  // folder.
  EXPECT_EQ(names_in(scratch.dir()), (std::set<std::string>{"folder", "pipe"}));
  EXPECT_TRUE(fs::is_empty(scratch / "folder"));
}

TEST(FramesDirectory, ANewSetOfFramesReplacesTheOldWholeOrNotAtAll) {
  Scratch scratch;
  const fs::path dir = scratch / "frames";
  // Writes a two-frame set and hands it over uncommitted, so the caller chooses between committing
  // it and letting it go out of scope. EXPECT is used because ASSERT cannot return from a function
  // that yields a value. The set must survive the move: the emptied local is destroyed on return.
  auto frames_of = [&](const char* first) {
    auto frames = FramesDirectory::create(dir.string());
    EXPECT_TRUE(frames.ok()) << frames.error().message;
    EXPECT_TRUE(frames.value().write("frame-0000.png", first, 1).ok());
    EXPECT_TRUE(frames.value().write("frame-0001.png", "b", 1).ok());
    return std::move(frames).value();
  };
  {
    FramesDirectory frames = frames_of("a");
    EXPECT_FALSE(fs::exists(dir)) << "nothing shows before the commit";
    ASSERT_TRUE(frames.commit().ok());
  }
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"frame-0000.png", "frame-0001.png"}));
  {
    // Destroyed at the next brace without a commit. Its first frame holds "c", so the "a" read
    // below shows that nothing of it reached the directory.
    FramesDirectory abandoned = frames_of("c");  // an error half-way: the old frames stay
  }
  EXPECT_EQ(read_bytes(dir / "frame-0000.png"), std::vector<uint8_t>{'a'});
  {
    // This set has one frame where the old one had two. Merging it into the old directory would
    // leave frame-0001.png behind, so the names below tell replacing from merging.
    auto frames = FramesDirectory::create(dir.string());
    ASSERT_TRUE(frames.ok());
    ASSERT_TRUE(frames.value().write("frame-0000.png", "d", 1).ok());
    ASSERT_TRUE(frames.value().commit().ok());
  }
  EXPECT_EQ(names_in(dir), std::set<std::string>{"frame-0000.png"}) << "no frame of the play before is kept";
  EXPECT_EQ(read_bytes(dir / "frame-0000.png"), std::vector<uint8_t>{'d'});
  EXPECT_EQ(names_in(scratch.dir()), std::set<std::string>{"frames"}) << "no temporary directory is left";

  // A directory that holds anything else is not the frames' to replace.
  write_bytes(dir / "notes.txt", kOld);
  // The valid frame is still there beside notes.txt; one foreign entry is enough to refuse, and
  // create itself does so, before a frame is written.
  auto refused = FramesDirectory::create(dir.string());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, dir.string() + ": holds more than frames (notes.txt); name a new directory, "
                                                    "or one with frames only, which the new frames replace");
  write_bytes(scratch / "file", kOld);
  auto not_a_directory = FramesDirectory::create((scratch / "file").string());
  ASSERT_FALSE(not_a_directory.ok());
  EXPECT_EQ(not_a_directory.error().message, (scratch / "file").string() + ": is not a directory");
}

// --- panelhost play, stopped at each point -----------------------------------------------------

// Whether the bytes are a whole GIF: giflib reads every picture and the file ends with its trailer.
bool whole_gif(const fs::path& path, int* pictures) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return false;
  // Slurping decodes each picture to its end, so image data that was cut short makes this false
  // even where the header opened well.
  const bool read = DGifSlurp(gif) == GIF_OK;
  *pictures = gif->ImageCount;
  // Closing frees the GIF structure, which is why the picture count is copied out before this
  // call.
  DGifCloseFile(gif, &error);
  const std::vector<uint8_t> bytes = read_bytes(path);
  // The empty check comes first because back() on an empty vector is undefined.
  return read && !bytes.empty() && bytes.back() == 0x3B;
}

// Runs the real panelhost program on the example panel. Googletest builds a new fixture for each
// test, so each has its own scratch directory with a short scenario that is played to its end and
// a long one meant to be interrupted.
class PlayOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies can count on the built
    // gauges.
    if (!have_dist()) GTEST_SKIP() << "needs dist/*.gau and their native builds (scripts/build makes them)";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a play reads it. One second at rate 50 makes 50 frames, the number that the
    // checks below count on.
    std::ofstream(scratch_ / "short.txt") << "set electrical_power=on\nwait 1s\n";
    // The longest scenario there is, at the highest rate: stopped long before its end.
    std::ofstream(scratch_ / "long.txt") << "set electrical_power=on\nwait 600s\n";
  }
  // Takes the settings by value: the time limit set here replaces the caller's in this copy alone.
  // The outputs go last, each as an option followed by its path.
  CommandRun play(const std::string& scenario, const std::vector<std::string>& outputs, RunSettings settings) {
    std::vector<std::string> args = {"play", std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg",
                                     (scratch_ / scenario).string(), "--gauges", PP_DIST_DIR, "--rate", "50"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    settings.time_limit = std::chrono::seconds(120);
    return run_panelhost(args, scratch_, settings);
  }
  Scratch scratch_;
};

TEST_F(PlayOutputs, EachOutputIsTheOldBytesOrTheNewFileWholeWithNoTemporaryLeft) {
  // SIGKILL cannot be caught, so the play gets no chance to clean up, yet the file outputs must
  // still leave nothing behind. Frames have no SIGKILL case in this table; the next test covers
  // what happens to them.
  enum class Stop { kNone, kFileSizeLimit, kTerm, kKill };
  struct Case {
    const char* what;
    std::string option;  // -o, --log or --frames
    Stop stop;
  };
  const Case cases[] = {
      {"the GIF, played to its end", "-o", Stop::kNone},
      {"the GIF past a file size limit", "-o", Stop::kFileSizeLimit},
      {"the GIF, SIGTERM while it is written", "-o", Stop::kTerm},
      {"the GIF, SIGKILL while it is written", "-o", Stop::kKill},
      {"the flight log, played to its end", "--log", Stop::kNone},
      {"the flight log past a file size limit", "--log", Stop::kFileSizeLimit},
      {"the flight log, SIGTERM while it is written", "--log", Stop::kTerm},
      {"the flight log, SIGKILL while it is written", "--log", Stop::kKill},
      {"the frames, played to their end", "--frames", Stop::kNone},
      {"the frames past a file size limit", "--frames", Stop::kFileSizeLimit},
      {"the frames, SIGTERM while they are written", "--frames", Stop::kTerm},
  };
  const std::string outputs_dir = "outputs";
  for (const Case& c : cases) {
    // Rebuilt for each case, so a leftover is blamed on the case that made it.
    const fs::path dir = scratch_ / outputs_dir;
    fs::remove_all(dir);
    fs::create_directory(dir);
    const bool frames = c.option == "--frames";
    const fs::path out = dir / (frames ? "frames" : c.option == "-o" ? "flight.gif" : "flight.csv");
    if (frames) {
      fs::create_directory(out);
      // The old content has to carry a frame's name: a directory holding anything else is refused
      // at the start, and the play would never reach the point being tested.
      write_bytes(out / "frame-0000.png", kOld);
    } else {
      write_bytes(out, kOld);
    }

    RunSettings settings;
    if (c.stop == Stop::kFileSizeLimit) settings.file_size_limit = 2000;
    if (c.stop == Stop::kTerm || c.stop == Stop::kKill) {
      settings.signal = c.stop == Stop::kTerm ? SIGTERM : SIGKILL;
      // The long scenario is 600 s at 50 frames a second, 30,000 frames, so a signal after 1.5 s
      // is meant to land in the middle of the writing.
      settings.signal_after = std::chrono::milliseconds(1500);
    }
    const bool signalled = c.stop == Stop::kTerm || c.stop == Stop::kKill;
    std::vector<std::string> outputs = {c.option, out.string()};
    // The log alone plays faster than the signal comes: pictures keep the play busy.
    if (signalled && c.option == "--log") outputs.insert(outputs.end(), {"-o", (dir / "also.gif").string()});
    const CommandRun ran = play(signalled ? "long.txt" : "short.txt", outputs, settings);

    if (c.stop == Stop::kNone) {
      ASSERT_TRUE(ran.exited && ran.status == 0) << c.what << ": " << ran.description << "\n" << ran.err;
      if (frames) {
        EXPECT_EQ(names_in(out).size(), 50u) << c.what << ": frames 0 to 49";
        // The old file had this same name, so the count above cannot show that it was replaced;
        // its bytes can.
        EXPECT_NE(read_bytes(out / "frame-0000.png"), kOld) << c.what;
      } else if (c.option == "-o") {
        int pictures = 0;
        EXPECT_TRUE(whole_gif(out, &pictures)) << c.what;
        EXPECT_GE(pictures, 1) << c.what;
      } else {
        std::ifstream log(out);
        std::string line;
        int rows = 0;
        while (std::getline(log, line)) ++rows;
        // The old bytes hold no newline and would count as one row, so 51 rows also shows that the
        // log was replaced.
        EXPECT_EQ(rows, 1 + 50) << c.what << ": a header and a row a frame";
      }
    } else {
      if (c.stop == Stop::kFileSizeLimit) {
        // Reaching the limit has to come back as a failed write that the play reports with status
        // 1; a play ended by a signal at that point fails here.
        ASSERT_TRUE(ran.exited) << c.what << ": " << ran.description;
        EXPECT_EQ(ran.status, 1) << c.what;
        EXPECT_NE(ran.err.find("File too large"), std::string::npos) << c.what << ": " << ran.err;
      } else {
        EXPECT_FALSE(ran.exited) << c.what << ": the play ended before the signal; " << ran.description;
        // The play must die of the very signal sent. A handler that cleaned up and then exited
        // with a status would fail the check above.
        EXPECT_EQ(ran.signal, settings.signal) << c.what;
      }
      EXPECT_EQ(read_bytes(frames ? out / "frame-0000.png" : out), kOld) << c.what << ": the old bytes";
      if (frames) EXPECT_EQ(names_in(out), std::set<std::string>{"frame-0000.png"}) << c.what;
    }
    // This also covers also.gif, the second output of the interrupted log cases: it had no old
    // file, so it must not exist at all.
    EXPECT_EQ(names_in(dir), std::set<std::string>{out.filename().string()}) << c.what << ": a temporary is left";
  }
}

TEST_F(PlayOutputs, FramesLeftByAKilledPlayGoWithTheNextPlayIntoTheirDirectory) {
  const fs::path dir = scratch_ / "outputs";
  fs::create_directory(dir);
  const fs::path frames = dir / "frames";
  RunSettings kill_it;
  kill_it.signal = SIGKILL;
  kill_it.signal_after = std::chrono::milliseconds(1500);
  const CommandRun killed = play("long.txt", {"--frames", frames.string()}, kill_it);
  ASSERT_FALSE(killed.exited) << killed.description;
  // The frames directory did not exist before, so there are no old frames to keep. What the killed
  // play may have left under another name in the parent is not checked until the next play has
  // run.
  EXPECT_FALSE(fs::exists(frames)) << "no frames of a play that did not end";

  // The same destination as the killed play, which is what lets this one find and clear the
  // other's leftovers.
  const CommandRun next = play("short.txt", {"--frames", frames.string()}, {});
  ASSERT_TRUE(next.exited && next.status == 0) << next.description << "\n" << next.err;
  EXPECT_EQ(names_in(dir), std::set<std::string>{"frames"}) << "the killed play's directory is gone";
  EXPECT_EQ(names_in(frames).size(), 50u);
}

}  // namespace
}  // namespace pp::test
