// The command line as people get it wrong: a misspelt option, an output named for another format,
// a panel and a scenario named the other way round, a setting that reaches nothing, a window with
// nothing behind its gauges, a file that cannot be read. Each is said in one line that names what
// to do, before anything runs; a panel.cfg's own messages are said alike by every command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/command_run.h"

namespace pp::test {
namespace {

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_dist()) GTEST_SKIP() << "needs dist/*.gau and their native builds (scripts/build makes them)";
  }
  CommandRun run(const std::vector<std::string>& args) { return run_panelhost(args, scratch_); }
  std::string dist(const std::string& file) const { return dist_module(file).string(); }
  std::string path(const std::string& name) const { return (scratch_ / name).string(); }

  const std::string example_ = std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg";
  const std::string start_ = std::string(PP_SOURCE_DIR) + "/examples/scenarios/engine-start.txt";
  Scratch scratch_;
};

TEST_F(CommandLine, AMisspeltOptionIsAnsweredWithTheCloseOnes) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"panel", example_, "--windw", "0", "-o", path("p.png")}, "panelhost panel: no option --windw; did you mean --window?"},
      {{"render", dist("SARN.RPM.gau"), "--outptu", path("r.png")},
       "panelhost render: no option --outptu; did you mean --output?"},
      {{"play", example_, start_, "--rat", "3", "-o", path("g.gif")},
       "panelhost play: no option --rat; did you mean --rate?"},
      {{"serve", example_, "--lisen=0.0.0.0"}, "panelhost serve: no option --lisen; did you mean --listen?"},
      {{"--verison"}, "panelhost: no option --verison; did you mean --version?"},
      {{"render", dist("SARN.RPM.gau"), "--zzzzzz", "-o", path("r.png")},
       "panelhost render: no option --zzzzzz (panelhost render --help lists the options)"},
      {{"render", dist("SARN.RPM.gau"), "-q", "-o", path("r.png")},
       "panelhost render: no option -q (panelhost render --help lists the options)"},
  };
  for (const Case& c : cases) {
    const CommandRun ran = run(c.args);
    ASSERT_TRUE(ran.exited) << ran.description;
    EXPECT_EQ(ran.status, 1) << c.line;
    EXPECT_EQ(ran.err, c.line + "\n");
  }
  EXPECT_FALSE(fs::exists(path("p.png")) || fs::exists(path("r.png")) || fs::exists(path("g.gif")));
  // A number with a minus is an argument, not an option: a drag may start above the gauge.
  const CommandRun drag = run({"drag", dist("Pake_Carb_Heat.gau"), "12", "-30", "90", "-o", path("d.png")});
  EXPECT_EQ(drag.status, 0) << drag.description;
}

// A command line CLI11 refuses is said under the command's name with its usage; a value that is no
// number, or no whole one, says so.
TEST_F(CommandLine, ARefusedCommandLineNamesTheCommandAndItsUsage) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const std::string gear = dist("Lumo_Alternate_Gear.gau");
  const Case cases[] = {
      {{}, {"panelhost: say which command to run: render, click, drag, hover, paint, panel, play, serve, inspect, "
            "variables, help (panelhost --help says more)"}},
      {{"click", gear, "20"},
       {"panelhost click: Y is required", "Usage: panelhost click [OPTIONS] MODULE X Y (panelhost click --help says more)"}},
      {{"click", gear, "a", "40"},
       {"panelhost click: X: \"a\" is not a number",
        "Usage: panelhost click [OPTIONS] MODULE X Y (panelhost click --help says more)"}},
      {{"play", example_, start_, "--rate", "2.5", "-o", path("g.gif")},
       {"panelhost play: --rate: \"2.5\" is not a whole number from 1 to 60",
        "Usage: panelhost play [OPTIONS] PANEL SCENARIO (panelhost play --help says more)"}},
      {{"variables", "extra"},
       {"panelhost variables: The following argument was not expected: extra",
        "Usage: panelhost variables [OPTIONS] (panelhost variables --help says more)"}},
  };
  for (const Case& c : cases) {
    const CommandRun ran = run(c.args);
    EXPECT_EQ(ran.status, 1) << ran.description;
    EXPECT_EQ(ran.error_lines(), c.lines) << ran.err;
  }
  EXPECT_FALSE(fs::exists(path("g.gif")));
  const CommandRun window = run({"panel", example_, "--window", "3", "-o", path("p.png")});
  EXPECT_EQ(window.error_lines(), std::vector<std::string>{"panelhost: " + example_ + ": no window 3 (its one window is 0)"});
}

// Every command's --help fits a terminal of 80 columns, its options each named with their value
// once ("--updates INT [0 - 100000]=2", never "INT:INT in [0 - 100000]"). The guides some commands
// print after their options (the scenario language) are their own text.
TEST_F(CommandLine, EveryCommandsHelpFitsATerminal) {
  const CommandRun all = run({"--help"});
  ASSERT_EQ(all.status, 0) << all.description;
  std::vector<std::string> commands;
  for (size_t at = all.out.find("\nSubcommands:\n"); (at = all.out.find("\n  ", at)) != std::string::npos; ++at) {
    if (all.out[at + 3] != ' ') commands.push_back(all.out.substr(at + 3, all.out.find(' ', at + 3) - at - 3));
  }
  ASSERT_GE(commands.size(), 10u) << all.out;
  for (const std::string& command : commands) {
    const CommandRun help = run({command, "--help"});
    ASSERT_EQ(help.status, 0) << command << ": " << help.description;
    const std::string options = help.out.substr(0, help.out.find("\n\n", help.out.find("Options:")));
    std::istringstream lines(all.out + options);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << command << ": " << line;
      const std::string named = line.starts_with("  -") ? line.substr(0, line.find("  ", 2)) : "";  // the option and its value
      EXPECT_FALSE(std::regex_search(named, std::regex("[A-Z]:[A-Z\\[{]"))) << command << ": " << line;
    }
  }
}

TEST_F(CommandLine, AnOutputNamedForAnotherFormatIsRefusedBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string file, format;
  };
  const Case cases[] = {
      {{"render", dist("SARN.RPM.gau"), "-o", path("rpm.jpg")}, "rpm.jpg", "a PNG; name it .png"},
      {{"click", dist("Lumo_Alternate_Gear.gau"), "20", "40", "-o", path("gear.gif")}, "gear.gif", "a PNG; name it .png"},
      {{"render", dist("SARN.RPM.gau"), "--scene", path("scene.txt")}, "scene.txt", "JSON; name it .json"},
      {{"panel", example_, "-o", path("panel.bmp")}, "panel.bmp", "a PNG; name it .png"},
      {{"play", example_, start_, "--log", path("flight.txt")}, "flight.txt", "CSV; name it .csv"},
  };
  for (const Case& c : cases) {
    const CommandRun ran = run(c.args);
    EXPECT_EQ(ran.status, 1) << ran.description;
    EXPECT_NE(ran.err.find(path(c.file) + ": this is written as " + c.format), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(path(c.file))) << c.file;
  }
  // The extension's letter case does not matter, and a name without one is taken as it is.
  for (const std::string name : {"RPM.PNG", "rpm"}) {
    const CommandRun ran = run({"render", dist("SARN.RPM.gau"), "-o", path(name)});
    EXPECT_EQ(ran.status, 0) << ran.description;
    EXPECT_TRUE(fs::exists(path(name))) << name;
  }
}

TEST_F(CommandLine, APanelAndAScenarioNamedTheOtherWayRoundAreSaidOnce) {
  const CommandRun ran = run({"play", start_, example_, "-o", path("g.gif")});
  EXPECT_EQ(ran.status, 1) << ran.description;
  EXPECT_EQ(ran.err, "panelhost play: " + example_ + " is a panel.cfg, not a scenario (and " + start_ +
                         " is the scenario); the panel comes first: panelhost play PANEL SCENARIO\n");
  EXPECT_FALSE(fs::exists(path("g.gif")));
}

TEST_F(CommandLine, SettingsThatReachNothingAndAWindowWithoutBackgroundAreWarnedOf) {
  const std::string png = path("out.png");
  // The gear lever declares failure 20; the tachometer none.
  const CommandRun idle = run({"render", dist("SARN.RPM.gau"), "--fail", "99", "-o", png});
  EXPECT_EQ(idle.status, 0) << idle.description;
  EXPECT_EQ(idle.error_lines(), std::vector<std::string>{"panelhost: " + dist("SARN.RPM.gau") +
                                                          ": warning: --fail 99: no gauge of this window reacts to it "
                                                          "(its gauges declare no failures)"});
  const CommandRun reacts = run({"render", dist("Lumo_Alternate_Gear.gau"), "--fail", "20", "-o", png});
  EXPECT_EQ(reacts.error_lines(), std::vector<std::string>{}) << reacts.err;
  const CommandRun panel = run({"panel", example_, "--fail", "99", "--fail", "20", "-o", png});
  EXPECT_EQ(panel.status, 0) << panel.description;
  EXPECT_EQ(panel.error_lines(), std::vector<std::string>{"panelhost: " + example_ +
                                                           ": window 0: warning: --fail 99: no gauge of this window "
                                                           "reacts to it (its failures: 1, 10, 20)"});

  std::ofstream(path("bare.cfg")) << "[Window Titles]\nWindow00=Bare\n\n[Window00]\nsize_mm=200,100\n"
                                     "gauge00=SARN.RPM!sarn.rpm, 0, 0, 100, 100\n";
  const CommandRun bare = run({"panel", path("bare.cfg"), "--gauges", PP_DIST_DIR, "-o", png});
  EXPECT_EQ(bare.status, 0) << bare.description;
  EXPECT_EQ(bare.error_lines(), std::vector<std::string>{path("bare.cfg") +
                                                          ":4: warning: the window has no background (no file= line): "
                                                          "what no gauge covers is drawn black"});
}

// A panel.cfg's messages read the same whichever command found them: serve says what the window
// runs into (a gauge the module does not declare, a module that is not there, gauges over each
// other) as panel says it, FILE:LINE: text. The port is taken, so serve ends right after saying it.
TEST_F(CommandLine, ServeSaysAPanelsProblemsAsPanelDoes) {
  std::ofstream(path("t.cfg")) << "[Window Titles]\nWindow00=T\n\n[Window00]\nsize_mm=400,300\n"
                                  "gauge00=SARN.RPM!sarn.rpm, 0, 0, 190, 190\n"
                                  "gauge01=Sarn.Oil!sarn.oill, 200, 0, 190, 190\n"
                                  "gauge02=Nope_Here, 10, 10\n"
                                  "gauge03=Lumo_AP_Ind, 100, 100, 64, 64\n"
                                  "gauge04=bad line\n";
  const CommandRun panel = run({"panel", path("t.cfg"), "--gauges", PP_DIST_DIR, "-o", path("t.png")});
  EXPECT_EQ(panel.status, 1) << panel.description;
  std::vector<std::string> said = panel.error_lines();
  for (const char* line : {":4: warning: the window has no background", ":7: Sarn.Oil.gau declares the gauge \"sarn.oil\"",
                           ":8: module \"Nope_Here.gau\" is neither in", ":9: warning: the gauge's box overlaps",
                           ":10: gauge04: needs x and y"}) {
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [&](const std::string& l) { return l.starts_with(path("t.cfg") + line); }), 1)
        << line << " in\n" << panel.err;
  }

  const HeldPort held;
  const std::string& port = held.port();
  ASSERT_FALSE(port.empty());
  RunSettings settings;
  settings.time_limit = std::chrono::seconds(20);
  const CommandRun serve = run_panelhost({"serve", path("t.cfg"), "--gauges", PP_DIST_DIR, "--port", port}, scratch_, settings);
  EXPECT_EQ(serve.status, 1) << serve.description;
  std::vector<std::string> served = serve.error_lines();
  ASSERT_FALSE(served.empty()) << serve.description;
  EXPECT_EQ(served.back(), "panelhost serve: 127.0.0.1:" + port + ": Address already in use");
  served.pop_back();
  std::sort(said.begin(), said.end());
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served, said);
}

TEST_F(CommandLine, EveryCommandThatRunsModulesSaysItsEngine) {
  const std::string line = "panelhost: " + example_ + ": window 0: engine: native build (every module's digest matches our build)\n";
  const CommandRun panel = run({"panel", example_, "-o", path("p.png")});
  EXPECT_EQ(panel.status, 0) << panel.description;
  EXPECT_EQ(panel.err, line);
  std::ofstream(path("short.txt")) << "set master=on\nwait 0.1s\n";
  const CommandRun play = run({"play", example_, path("short.txt"), "-o", path("g.gif")});
  EXPECT_EQ(play.status, 0) << play.description;
  EXPECT_EQ(play.err, line);
}

TEST_F(CommandLine, AFileThatCannotBeReadSaysWhy) {
  fs::create_directory(path("folder.cfg"));
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  std::vector<Case> cases = {
      {{"panel", path("missing.cfg"), "-o", path("p.png")}, "panelhost: " + path("missing.cfg") + ": no such file"},
      {{"panel", path("folder.cfg"), "-o", path("p.png")},
       "panelhost: " + path("folder.cfg") + ": is a directory, not a panel.cfg"},
      {{"play", example_, path("missing.txt"), "-o", path("g.gif")},
       "panelhost: " + path("missing.txt") + ": no such file"},
      {{"inspect", path("missing.gau")}, "panelhost: missing.gau: cannot open the file: No such file or directory"},
  };
  // Root reads a file of any mode: the system's own refusal is seen only without it.
  if (geteuid() != 0) {
    std::ofstream(path("locked.cfg")) << "[Window Titles]\nWindow00=x\n";
    fs::permissions(path("locked.cfg"), fs::perms::none);
    cases.push_back({{"panel", path("locked.cfg"), "-o", path("p.png")}, "panelhost: " + path("locked.cfg") + ": Permission denied"});
  }
  for (const Case& c : cases) {
    const CommandRun ran = run(c.args);
    EXPECT_NE(ran.status, 0) << ran.description;
    EXPECT_EQ(ran.error_lines(), std::vector<std::string>{c.line}) << ran.err;
  }
}

// The scenario language is one text: docs/scenarios.txt, printed whole by `help scenario` and at
// the end of `play --help`.
TEST_F(CommandLine, TheScenarioLanguageIsPrintedAsTheGuideHasIt) {
  std::ifstream in(std::string(PP_SOURCE_DIR) + "/docs/scenarios.txt", std::ios::binary);
  const std::string guide((std::istreambuf_iterator<char>(in)), {});
  ASSERT_NE(guide.find("THE SCENARIO LANGUAGE"), std::string::npos);
  const CommandRun help = run({"help", "scenario"});
  EXPECT_EQ(help.status, 0) << help.description;
  EXPECT_EQ(help.out, guide);
  const CommandRun play = run({"play", "--help"});
  EXPECT_EQ(play.status, 0) << play.description;
  EXPECT_NE(play.out.find(guide), std::string::npos) << play.out;
  const CommandRun other = run({"help", "gauges"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("gauges not in {scenario}"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace pp::test
