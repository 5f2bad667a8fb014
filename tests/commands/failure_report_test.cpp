// The built panelhost as a new user meets it: the engine it says it ran, one line and a non-zero
// status for every failure (a write that fails, a path that is no module, a missing file), and the
// small things (--version, a click beside the gauge, a drag far past it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/command_run.h"

namespace pp::test {
namespace {

class PanelhostCommand : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp, so without dist the native directory is not written, and gtest
  // then does not run the test's body either.
  void SetUp() override {
    if (!have_dist()) GTEST_SKIP() << "needs dist/*.gau and their native builds (scripts/build makes them)";
    write_native_dir(scratch_ / "native");
  }
  // The command with the test's own native module directory (paint runs no module).
  CommandRun run(std::vector<std::string> args, const RunSettings& settings = {}) {
    // args must hold at least the command word, since args[0] is read without a check. The vector
    // is taken by value so that the two extra arguments do not reach the caller's case.
    if (args[0] != "paint") {
      args.push_back("--native-dir");
      args.push_back((scratch_ / "native").string());
    }
    return run_panelhost(args, scratch_, settings);
  }
  std::string dist(const std::string& file) const { return dist_module(file).string(); }

  Scratch scratch_;
};

TEST_F(PanelhostCommand, RunsOurOwnBytesNativelyAndAnyOtherFileInTheStandIn) {
  if (!have_standin()) GTEST_SKIP() << "needs the 32-bit stand-in, " << PP_STANDIN_PANELHOST;
  // Our oil gauge under the tachometer's name: its bytes are not our tachometer's.
  fs::copy_file(dist("Sarn.Oil.gau"), scratch_ / "SARN.RPM.gau");
  const std::string renamed = (scratch_ / "SARN.RPM.gau").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a line of stderr
    std::string out;  // part of stdout
  };
  const std::string png = (scratch_ / "out.png").string();
  const Case cases[] = {
      {{"render", dist("SARN.RPM.gau"), "-o", png},
       0,
       "panelhost: " + dist("SARN.RPM.gau") + ": engine: native build (digest matches our build)",
       ": sarn.rpm, "},
      {{"render", dist("SARN.RPM.gau"), "-o", png, "--engine", "standin"},
       0,
       "panelhost: " + dist("SARN.RPM.gau") + ": engine: 32-bit stand-in (qemu-i386)",
       ": sarn.rpm, "},
      {{"render", renamed, "-o", png},
       0,
       "panelhost: " + renamed +
           ": engine: 32-bit stand-in (qemu-i386); not the bytes of our build of SARN.RPM.gau (the SHA-256 "
           "digests "
           "differ)",
       ": sarn.oil, "},
      {{"render", renamed, "-o", png, "--engine", "native"},
       1,
       "panelhost: " + renamed +
           ": --engine native: not the bytes of our build of SARN.RPM.gau (the SHA-256 digests differ)",
       ""},
  };
  // All four cases run one after another and write to the same png, so the picture is not looked
  // at here; only the status and the two texts are.
  for (const Case& c : cases) {
    const CommandRun ran = run(c.args);
    ASSERT_TRUE(ran.exited) << ran.description;
    EXPECT_EQ(ran.status, c.status) << ran.description;
    EXPECT_NE(ran.err.find(c.err + "\n"), std::string::npos) << ran.description;
    // An empty string is found in any text, so the refused case, whose out is "", asks nothing of
    // stdout.
    EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
  }
}

TEST_F(PanelhostCommand, ARenamedModuleShowsItsOwnPicture) {
  if (!have_standin()) GTEST_SKIP() << "needs the 32-bit stand-in, " << PP_STANDIN_PANELHOST;
  fs::copy_file(dist("Sarn.Oil.gau"), scratch_ / "SARN.RPM.gau");
  const CommandRun renamed = run({"render", (scratch_ / "SARN.RPM.gau").string(), "--set", "0x1b=100", "-o",
                                  (scratch_ / "renamed.png").string()});
  const CommandRun oil = run({"render", dist("Sarn.Oil.gau"), "--set", "0x1b=100", "--engine", "standin",
                              "-o", (scratch_ / "oil.png").string()});
  ASSERT_EQ(renamed.status, 0) << renamed.description;
  ASSERT_EQ(oil.status, 0) << oil.description;
  const std::vector<uint8_t> picture = read_bytes(scratch_ / "renamed.png");
  // Two empty pictures would be equal too, so the comparison below proves something only once this
  // holds.
  EXPECT_FALSE(picture.empty());
  EXPECT_TRUE(picture == read_bytes(scratch_ / "oil.png"));
}

TEST_F(PanelhostCommand, AFailedWriteIsOneLineWithTheSystemsReasonAndStatus1) {
  // A file size limit fails the write as a full disk would, with no root needed.
  const std::string out = (scratch_ / "out.png").string();
  const std::string too_large = "panelhost: " + out + ": File too large";
  const std::string scene_out = (scratch_ / "out.json").string();
  const std::string gear = dist("Lumo_Alternate_Gear.gau");
  struct Case {
    std::vector<std::string> args;
    std::string stdout_path;
    std::string line;
    bool needs_standin = false;
    // Stays 0 in the cases that fail for another reason: a device as output, a folder that is not
    // there, a full standard output.
    rlim_t file_size_limit = 0;
  };
  // The limit is above what stdout and stderr take (they count too) and below each output.
  constexpr rlim_t kLimit = 4096;
  // /dev/full plays two parts in the cases below. Named as an output it is refused for being a
  // device, before a write is tried; used as standard output it is opened, and Linux answers each
  // write to it with "No space left on device".
  const std::string device = "panelhost: /dev/full: is a device, not a file";
  const Case cases[] = {
      {{"render", dist("SARN.RPM.gau"), "-o", out}, "", too_large, false, kLimit},
      {{"panel", std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg", "--gauges", PP_DIST_DIR, "--scene", scene_out},
       "",
       "panelhost: " + scene_out + ": File too large",
       false,
       kLimit},
      {{"render", dist("SARN.RPM.gau"), "-o", out, "--engine", "standin"}, "", too_large, true, kLimit},
      {{"click", gear, "20", "40", "-o", out}, "", too_large, false, kLimit},
      // A device is no file to replace: refused before anything runs, for the stand-in's scene too.
      {{"render", dist("SARN.RPM.gau"), "-o", "/dev/full"}, "", device},
      {{"render", dist("SARN.RPM.gau"), "--scene", "/dev/full"}, "", device},
      {{"render", dist("SARN.RPM.gau"), "--scene", "/dev/full", "--engine", "standin"}, "", device, true},
      {{"render", dist("SARN.RPM.gau"), "-o", (scratch_ / "no-such-dir" / "x.png").string()},
       "",
       "panelhost: " + (scratch_ / "no-such-dir" / "x.png").string() + ": No such file or directory"},
      {{"hover", dist("Lumo_Trim_Elevator.gau"), "60", "10"},
       "/dev/full",
       "panelhost: standard output: No space left on device"},
      {{"click", gear, "20", "40", "--engine", "standin"},
       "/dev/full",
       "panelhost: standard output: No space left on device",
       true},
  };
  for (const Case& c : cases) {
    if (c.needs_standin && !have_standin()) continue;
    RunSettings settings = stdout_to(c.stdout_path);
    settings.file_size_limit = c.file_size_limit;
    const CommandRun ran = run(c.args, settings);
    ASSERT_TRUE(ran.exited) << ran.description;
    EXPECT_EQ(ran.status, 1) << ran.description;
    // Comparing the whole vector asks for exactly this one line: a second message about the same
    // failure would fail the test as much as a missing one.
    EXPECT_EQ(ran.error_lines(), std::vector<std::string>{c.line}) << ran.description;
    // Every case is followed by this check of the same path, so a file left by one case would also
    // show up in those after it.
    EXPECT_FALSE(fs::exists(out)) << "nothing half-written is left";
  }
}

TEST_F(PanelhostCommand, APathThatIsNoModuleIsNamedAtOnceInEveryCommand) {
  // Opening a named pipe for reading waits until somebody writes to it, and nobody does here. The
  // command has to look at the kind of file before it opens it, or it would hang; /dev/zero below
  // is similar, as reading it never comes to an end.
  ASSERT_EQ(mkfifo((scratch_ / "pipe.gau").c_str(), 0600), 0);
  fs::create_directory(scratch_ / "folder.gau");
  std::ofstream notes(scratch_ / "notes.gau");
  // Twenty lines of 30 bytes make 600, enough for the file to be judged by its missing signature.
  // A very short file gets the other message, "file is too small", which tiny.gau is there to
  // show.
  for (int i = 0; i < 20; ++i) notes << "these are notes, not a module\n";
  // The text may still sit in the stream's buffer; closing writes it out before the command reads
  // the file.
  notes.close();
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Pads the header with zeros to 200 bytes, so that this file too is refused for its signature
  // and not for its size.
  png.resize(200);
  write_bytes(scratch_ / "picture.gau", png);
  // The opposite of the notes: the two signature bytes are right, but nothing follows them.
  write_bytes(scratch_ / "tiny.gau", {'M', 'Z'});
  const std::string not_module = ": not a gauge module (a 32-bit Windows DLL): ";
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"missing.gau", "missing.gau: no such file"},
      {(scratch_ / "folder.gau").string(), (scratch_ / "folder.gau").string() + ": is a directory"},
      {(scratch_ / "pipe.gau").string(), (scratch_ / "pipe.gau").string() + ": is a named pipe, not a file"},
      {"/dev/zero", "/dev/zero: is a device, not a file"},
      {(scratch_ / "notes.gau").string(), (scratch_ / "notes.gau").string() + not_module + "no MZ signature"},
      {(scratch_ / "picture.gau").string(),
       (scratch_ / "picture.gau").string() + not_module + "no MZ signature"},
      {"/usr/bin/true", "/usr/bin/true" + not_module + "no MZ signature"},
      {(scratch_ / "tiny.gau").string(), (scratch_ / "tiny.gau").string() + not_module + "file is too small"},
  };
  const std::string out = (scratch_ / "out.png").string(), scene = (scratch_ / "scene.json").string();
  // paint needs a scene that can be read, so a good one is made first. After that the module's
  // path is the only thing wrong in the paint command.
  ASSERT_EQ(run({"render", dist("SARN.RPM.gau"), "--scene", scene}).status, 0);
  for (const Case& c : cases) {
    const std::vector<std::vector<std::string>> commands = {
        {"render", c.path, "-o", out},       {"click", c.path, "1", "1"},
        {"drag", c.path, "1", "1", "5"},     {"hover", c.path, "1", "1"},
        {"paint", scene, c.path, "-o", out}, {"render", c.path, "--engine", "standin", "--scene", scene}};
    for (const auto& args : commands) {
      const CommandRun ran = run(args);
      ASSERT_TRUE(ran.exited) << args[0] << " " << c.path << ": " << ran.description;
      // A path that is no module ends with 2, while a refused option or a failed write in the
      // other tests ends with 1.
      EXPECT_EQ(ran.status, 2) << args[0] << ": " << ran.description;
      const auto lines = ran.error_lines();
      ASSERT_EQ(lines.size(), 1u) << args[0] << ": " << ran.description;
      // rfind with position 0 can match only at the start, so this is a "starts with" test. What
      // follows the message on the line is left open.
      EXPECT_EQ(lines[0].rfind("panelhost: " + c.message, 0), 0u) << args[0] << ": " << lines[0];
    }
  }
  EXPECT_FALSE(fs::exists(out));
}

// A port another server holds, even one that shares its port with any that asks, is an error: a
// forgotten server must not answer half of the page's calls.
TEST_F(PanelhostCommand, ServeOnAPortInUseIsAnError) {
  // The options must be set before bind to count. With SO_REUSEPORT on this socket, Linux would
  // let a second socket of the same user take the port if it set the option too, so serve fails
  // here only if it does not ask to share.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0, so bind takes a free port of the system's choice and getsockname reads
  // back which one. A fixed number could collide with something else running on the machine.
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(holder, 4), 0);
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string port = std::to_string(ntohs(address.sin_port));
  RunSettings settings;
  // A serve that did get the port would go on serving; the limit ends it, so the test fails
  // instead of hanging.
  settings.time_limit = std::chrono::seconds(20);
  const CommandRun served = run_panelhost({"serve", PP_SOURCE_DIR "/examples/panel/panel.cfg", "--port", port}, scratch_, settings);
  // The socket has to stay open until the command has ended, since closing it frees the port. It
  // is closed before the checks, so their outcome does not matter to it.
  close(holder);
  EXPECT_EQ(served.status, 1);
  EXPECT_EQ(served.error_lines(), std::vector<std::string>{"panelhost serve: 127.0.0.1:" + port + ": Address already in use"});
}

// serve starts from a state: its --set settings and a scenario played first. A scenario that
// cannot be read, or a setting the aircraft refuses, serves nothing; one that plays is said (the
// port is taken here, so serve ends right after it).
TEST_F(PanelhostCommand, ServeStartsFromSettingsAndAScenarioOrSaysWhyNot) {
  const std::string panel = PP_SOURCE_DIR "/examples/panel/panel.cfg";
  const fs::path bad = scratch_ / "bad.txt", good = scratch_ / "good.txt";
  std::ofstream(bad) << "set master=on\nwait 1s\nset fuel_c=100\n";
  std::ofstream(good) << "set master=on engine=running magnetos=both\nwait 1s\n";
  RunSettings settings;
  settings.time_limit = std::chrono::seconds(20);
  // Port 0 lets the system choose a free one, so the port cannot be what stops serve: the scenario
  // must be.
  CommandRun served = run_panelhost({"serve", panel, "--scenario", bad.string(), "--port", "0"}, scratch_, settings);
  EXPECT_EQ(served.status, 2) << served.description;
  EXPECT_EQ(served.error_lines(), (std::vector<std::string>{bad.string() + ":3: fuel_c: the tank holds 0 to 65 gal",
                                                             bad.string() + ": 1 line cannot be read; nothing served"}));
  // 49 is one past the 48 this tank holds. The refusal names the option, as there is no file and
  // line to name, and ends with 1 where the unreadable scenario ended with 2.
  served = run_panelhost({"serve", panel, "--set", "fuel_r=49", "--port", "0"}, scratch_, settings);
  EXPECT_EQ(served.status, 1) << served.description;
  EXPECT_EQ(served.error_lines(), std::vector<std::string>{"panelhost: --set fuel_r: the tank holds 0 to 48 gal"});

  const HeldPort held;
  const std::string& port = held.port();
  ASSERT_FALSE(port.empty());
  // The "wait 1s" in good.txt is the 1 s in the expected line. That line comes before the one
  // about the port, so the scenario has been played by the time the port is found taken.
  served = run_panelhost({"serve", panel, "--set", "throttle=0.3", "--scenario", good.string(), "--port", port},
                         scratch_, settings);
  EXPECT_EQ(served.status, 1) << served.description;
  EXPECT_EQ(served.error_lines(), (std::vector<std::string>{"panelhost: played " + good.string() + " (1 s) before serving",
                                                             "panelhost serve: 127.0.0.1:" + port + ": Address already in use"}));
}

TEST_F(PanelhostCommand, PaintNamesAScenePathThatIsNoFile) {
  const std::string png = (scratch_ / "out.png").string();
  // A device, a folder and a missing file. Each must be named just as it was typed; the reason
  // after the path is not compared.
  for (const std::string& scene :
       {std::string("/dev/zero"), scratch_.dir().string(), std::string("missing.json")}) {
    const CommandRun ran = run({"paint", scene, dist("SARN.RPM.gau"), "-o", png});
    ASSERT_TRUE(ran.exited) << ran.description;
    EXPECT_EQ(ran.status, 2);
    // Stops the test when there is no line at all, since the next check reads element 0.
    ASSERT_EQ(ran.error_lines().size(), 1u) << ran.description;
    EXPECT_EQ(ran.error_lines()[0].rfind("panelhost: " + scene + ": ", 0), 0u) << ran.description;
  }
}

// The rows asked for are the smallest and largest 32-bit numbers, some four billion apart. The
// command limits them to one gauge height above the gauge and one below: for a height of 100 that
// is -100 to 199, which is 300 rows and so 300 drag lines.
TEST_F(PanelhostCommand, ADragFarPastTheGaugeIsBoundedAndSaysSo) {
  const CommandRun ran = run({"drag", dist("Pake_Carb_Heat.gau"), "12", "-2147483648", "2147483647"});
  ASSERT_TRUE(ran.exited) << ran.description;
  EXPECT_EQ(ran.status, 0) << ran.description;
  const auto lines = ran.error_lines();
  ASSERT_EQ(lines.size(), 1u) << ran.description;
  int from = 0, to = 0, height = 0;
  // sscanf returns 3 only if the text up to the third number matches. Whatever follows the height
  // on the line is not compared.
  ASSERT_EQ(
      std::sscanf(lines[0].c_str(),
                  "panelhost: drag: rows -2147483648 to 2147483647 bounded to %d to %d (the gauge is %d",
                  &from, &to, &height),
      3)
      << lines[0];
  // A height of 0 would let the checks below pass with rows 0 to -1 and no drag line at all.
  EXPECT_GT(height, 0);
  EXPECT_EQ(from, -height);
  EXPECT_EQ(to, 2 * height - 1);
  size_t drag_lines = 0;
  // ++at steps past the start of the match just counted; without it find would return the same
  // place for ever.
  for (size_t at = 0; (at = ran.out.find("drag at (", at)) != std::string::npos; ++at) ++drag_lines;
  EXPECT_EQ(drag_lines, static_cast<size_t>(3 * height));

  // A drag within the bounds runs as asked, with nothing said.
  const CommandRun inside = run({"drag", dist("Pake_Carb_Heat.gau"), "12", "30", "20"});
  EXPECT_EQ(inside.status, 0) << inside.description;
  EXPECT_TRUE(inside.error_lines().empty()) << inside.description;
  // The drag goes upwards, from row 30 to 20, and its first line must be the row it was started
  // from.
  EXPECT_EQ(inside.out.rfind("drag at (12, 30): ", 0), 0u) << inside.out;
}

TEST_F(PanelhostCommand, AClickBesideTheGaugeAnswersAsHoverDoes) {
  // Both commands must give the same sentence on stdout with status 0: a point outside the gauge
  // is an answer and not an error. x is too far right and y is above the top edge, so both
  // coordinates miss.
  for (const char* command : {"click", "hover"}) {
    const CommandRun ran = run({command, dist("Lumo_Alternate_Gear.gau"), "1000", "-3"});
    ASSERT_TRUE(ran.exited) << ran.description;
    EXPECT_EQ(ran.status, 0) << command << ": " << ran.description;
    EXPECT_EQ(ran.out, "(1000, -3) is outside the gauge\n") << command;
    EXPECT_TRUE(ran.error_lines().empty()) << ran.description;
  }
}

TEST_F(PanelhostCommand, AMistypedArgumentIsEchoedOnlyAsAShortExcerpt) {
  // The second text ends in a terminal escape sequence that clears the screen. Echoed as it is, it
  // would act on the user's terminal, so the escape byte must not reach stderr.
  const std::string long_text = std::string(5000, 'x'), with_escape = "auto\x1b[2J";
  const std::vector<std::vector<std::string>> commands = {
      {"render", dist("SARN.RPM.gau"), "--engine", long_text, "-o", "x.png"},
      {"render", dist("SARN.RPM.gau"), "--updates", long_text, "-o", "x.png"},
      {"hover", dist("SARN.RPM.gau"), "1", "1", long_text},
      {"render", dist("SARN.RPM.gau"), "--engine", with_escape, "-o", "x.png"},
  };
  for (const auto& args : commands) {
    const CommandRun ran = run(args);
    ASSERT_TRUE(ran.exited) << ran.description;
    EXPECT_EQ(ran.status, 1) << ran.description;
    // Looks for 70 x in a row, out of the 5000 given: an excerpt may show fewer than that. The
    // size check below bounds all of stderr, whatever else it says.
    EXPECT_EQ(ran.err.find("xxxxxxxxxx" + std::string(60, 'x')), std::string::npos) << ran.err.substr(0, 300);
    EXPECT_EQ(ran.err.find('\x1b'), std::string::npos) << ran.err;
    EXPECT_LT(ran.err.size(), 600u) << ran.err.substr(0, 300);
  }
}

// A mouse command shows every key event the gauge sends, in order, with where each came from: the
// carb heat lever's handler only moves the lever, and its update says what HOT means.
TEST_F(PanelhostCommand, MouseCommandsShowTheKeyEventsOfTheFramesAfterTheInput) {
  const std::string carb = dist("Pake_Carb_Heat.gau");
  // x stays at 13 and the drag runs from row 88 to 94, so this is the block of its last row. The
  // rows before it print their own blocks, which is why only the end of stdout is compared.
  const std::string hot_drag_end =
      "drag at (13, 94): area 1, handler returned 0\n"
      "  key event 0x10186 carb_heat_lever_set value -536 (from the mouse handler)\n";
  // Printed once for each frame run after the input. --after 0 leaves it out, and --after 2 gives
  // it twice, as the gauge's update sends the event again in the second frame.
  const std::string hot_update =
      "frame 1 after the input:\n"
      "  key event 0x101ed carb_heat_on value 0 (from the gauge's update)\n";
  struct Case {
    std::vector<std::string> args;
    std::string tail;  // the end of stdout
  };
  const Case cases[] = {
      {{"drag", carb, "13", "88", "94", "--after", "1"}, hot_drag_end + hot_update},
      {{"drag", carb, "13", "88", "94", "--after", "0"}, hot_drag_end},
      {{"drag", carb, "13", "88", "94", "--after", "2"},
       hot_drag_end + hot_update + "frame 2 after the input:\n  key event 0x101ed carb_heat_on value 0 (from the gauge's update)\n"},
      {{"click", dist("Lumo_Alternate_Gear.gau"), "20", "40", "--after", "0"},
       "click at (20, 40): area 1, handler returned 0\n  key event 0x10035 gear_lever value 0 (from the mouse handler)\n"},
  };
  std::vector<std::string> engines = {"native"};
  if (have_standin()) engines.push_back("standin");
  for (const std::string& engine : engines) {
    for (const Case& c : cases) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--engine", engine});
      const CommandRun ran = run(args);
      ASSERT_TRUE(ran.exited) << ran.description;
      EXPECT_EQ(ran.status, 0) << engine << ": " << ran.description;
      // Without this a shorter stdout would make the subtraction below wrap round, and substr
      // would throw instead of showing what was printed.
      ASSERT_GE(ran.out.size(), c.tail.size()) << engine << ": " << ran.out;
      EXPECT_EQ(ran.out.substr(ran.out.size() - c.tail.size()), c.tail) << engine << ": " << ran.out;
    }
  }
}

// A number option takes a number in its range and nothing else: not nan (which passes every
// "less than" and "greater than" test), not inf, not one past either end. The one line names it.
TEST_F(PanelhostCommand, EveryNumberOptionRefusesWhatIsNotANumberInItsRange) {
  const std::string panel = std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg";
  const std::string scenario = std::string(PP_SOURCE_DIR) + "/examples/scenarios/engine-start.txt";
  const std::string gauge = dist("SARN.RPM.gau"), png = (scratch_ / "out.png").string();
  struct Case {
    std::vector<std::string> command;  // up to the option
    std::string option;
    std::vector<std::string> refused;
  };
  // 1e999 looks like a number but is too large for a double, which turns it into infinity when
  // read; it has to be refused as inf is.
  const std::vector<std::string> nonsense = {"nan", "-nan", "NaN", "inf", "-inf", "1e999"};
  // Adds an option's own bad values to the common ones, mostly just outside its range: for --rate,
  // which takes 1 to 60, these are 0 and 61, and 12.5 because it is not whole.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = nonsense;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      {{"render", gauge, "-o", png}, "--time-limit", with({"0.05", "3601", "-1"})},
      {{"render", gauge, "-o", png}, "--seconds", with({"-0.5", "3600.5"})},
      {{"render", gauge, "-o", png}, "--updates", with({"-1", "100001", "1.5"})},
      {{"click", gauge, "10", "10"}, "--after", with({"-1", "0.5"})},
      {{"hover", gauge, "10", "10"}, "--time-limit", with({"0"})},
      {{"panel", panel, "-o", png}, "--time-limit", with({"0.09"})},
      {{"panel", panel, "-o", png}, "--seconds", with({"-1"})},
      {{"panel", panel, "-o", png}, "--window", with({"-1", "100"})},
      {{"play", panel, scenario, "-o", (scratch_ / "out.gif").string()}, "--rate", with({"0", "61", "12.5"})},
      {{"play", panel, scenario, "-o", (scratch_ / "out.gif").string()}, "--time-limit", with({"0.01"})},
      {{"serve", panel, "--port", "0"}, "--rate", with({"0", "61"})},
      {{"serve", panel, "--port", "0"}, "--time-limit", with({"-5"})},
      {{"serve", panel}, "--port", with({"-1", "65536"})},
      // A failure key is a whole number from 1: 0 names no failure, as a scenario's failure line says.
      {{"render", gauge, "-o", png}, "--fail", {"0", "", "-1", "x", "4294967296", "1.5"}},
      {{"panel", panel, "-o", png}, "--fail", {"0", ""}},
      // A folder that is not there is said, instead of the stand-in running in its place.
      {{"panel", panel, "-o", png}, "--native-dir", {"/nonexistent", PP_SOURCE_DIR "/README.md"}},
  };
  for (const Case& c : cases) {
    // Each value gets a run of its own, so a refusal of one cannot hide that another was accepted.
    for (const std::string& value : c.refused) {
      std::vector<std::string> args = c.command;
      // run() adds its own good --native-dir after these. In the --native-dir cases the option is
      // therefore given twice, and the bad first folder must still be refused.
      args.insert(args.end(), {c.option, value});
      // If a bad value were accepted, serve would start serving and not end by itself, so the time
      // is limited here as well.
      const CommandRun ran = run(args, {.time_limit = std::chrono::seconds(20)});
      const std::string what = c.command[0] + " " + c.option + " " + value;
      ASSERT_TRUE(ran.exited) << what << ": " << ran.description;
      EXPECT_EQ(ran.status, 1) << what << ": " << ran.description;
      ASSERT_FALSE(ran.error_lines().empty()) << what;
      EXPECT_NE(ran.error_lines()[0].find(c.option + ":"), std::string::npos) << what << ": " << ran.err;
      EXPECT_FALSE(fs::exists(png)) << what;
    }
  }
}

// The options a window takes read the same in every command that takes them: name, type, range,
// default and help.
TEST_F(PanelhostCommand, TheWindowsOptionsAreTheSameInEveryCommand) {
  // Turns a command's --help into a map from option to its full text. An option's entry starts at
  // a line whose first characters are "--", takes in the deeper lines under it and ends at
  // anything else.
  auto help_lines = [&](const std::string& command) {
    const CommandRun ran = run_panelhost({command, "--help"}, scratch_);
    EXPECT_EQ(ran.status, 0) << command << ": " << ran.description;
    std::map<std::string, std::string> options;  // "--rate" -> its line and the help under it
    std::istringstream in(ran.out);
    std::string line, current;
    while (std::getline(in, line)) {
      const size_t start = line.find_first_not_of(' ');
      if (start != std::string::npos && line.compare(start, 2, "--") == 0) {
        // The name ends at the first space, = or :, so "--rate INT" is kept under "--rate". If
        // none of them follows, the count is huge and substr simply stops at the end of the line.
        current = line.substr(start, line.find_first_of(" =:", start) - start);
        options[current] = line.substr(start);
      } else if (!current.empty() && start != std::string::npos && start > 8) {
        // Wrapped help is joined with one space and without its indent, so the indent of a line
        // does not count as a difference between commands.
        options[current] += " " + line.substr(start);
      } else {
        // A blank line, a heading or an option that starts with its short name ends the entry.
        // Otherwise the deeper lines that follow would be added to the wrong option.
        current.clear();
      }
    }
    return options;
  };
  // The first command listed for an option is the one the others are compared with. serve takes
  // --set too, but is not held to the same text for it.
  const std::map<std::string, std::vector<std::string>> shared = {
      {"--window", {"panel", "play", "serve"}},
      {"--gauges", {"panel", "play", "serve"}},
      {"--rate", {"play", "serve"}},
      {"--engine", {"render", "click", "drag", "hover", "panel", "play", "serve"}},
      {"--time-limit", {"render", "click", "drag", "hover", "panel", "play", "serve"}},
      {"--native-dir", {"render", "click", "drag", "hover", "panel", "play", "serve"}},
      {"--set", {"render", "click", "drag", "hover", "panel"}},
      {"--aircraft", {"panel", "serve"}},
  };
  std::map<std::string, std::map<std::string, std::string>> helps;
  for (const char* command : {"render", "click", "drag", "hover", "panel", "play", "serve"}) helps[command] = help_lines(command);
  for (const auto& [option, commands] : shared) {
    // operator[] gives an empty text for an option a command lacks, and the reference stays good
    // while the loop below adds more entries, as a std::map does not move its elements. The next
    // check matters: if every command had lost the option, the empty texts would all be equal.
    const std::string& first = helps[commands[0]][option];
    EXPECT_FALSE(first.empty()) << commands[0] << " has no " << option;
    for (const std::string& command : commands)
      EXPECT_EQ(helps[command][option], first) << option << " in " << command << " and in " << commands[0];
  }
}

// Needs no built modules, as the word is refused before x.gau matters; so it stands outside the
// fixture and runs without dist too.
TEST(PanelhostUnknownCommand, IsNamedWithTheCommandsThereAre) {
  Scratch scratch;
  for (const std::string& word : {std::string("rendr"), std::string(500, 'y') + "\x1b[2J"}) {
    const CommandRun ran = run_panelhost({word, "x.gau"}, scratch);
    ASSERT_TRUE(ran.exited) << ran.description;
    EXPECT_EQ(ran.status, 1) << ran.description;
    const auto lines = ran.error_lines();
    ASSERT_EQ(lines.size(), 1u) << ran.err.substr(0, 300);
    // Five characters are all of "rendr" but only the start of the long word, which the command
    // may cut where it likes as long as the whole line stays under 300.
    EXPECT_EQ(lines[0].rfind("panelhost: no command \"" + word.substr(0, 5), 0), 0u) << lines[0];
    for (const char* command : {"render", "click", "drag", "hover", "inspect", "panel", "play", "serve"})
      EXPECT_NE(lines[0].find(command), std::string::npos) << command << " is not named: " << lines[0];
    EXPECT_EQ(lines[0].find("window-worker"), std::string::npos) << "a command not for users is named: " << lines[0];
    EXPECT_EQ(lines[0].find('\x1b'), std::string::npos) << lines[0];
    EXPECT_LT(lines[0].size(), 300u) << lines[0];
  }
}

// PP_VERSION is a string literal joined to its neighbours when the test is compiled, so the test
// and the command must be built with the same version.
TEST(PanelhostVersion, PrintsTheProjectVersion) {
  Scratch scratch;
  const CommandRun ran = run_panelhost({"--version"}, scratch);
  EXPECT_EQ(ran.status, 0) << ran.description;
  EXPECT_EQ(ran.out, "panelhost " PP_VERSION "\n");
}

}  // namespace
}  // namespace pp::test
