// Reading panel.cfg as panel designers write it, and finding the files it names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/inspection/gau_inspection.h"
#include "host/panel/module_lookup.h"
#include "host/panel/window_layout.h"
#include "host/panel/panel_config.h"
#include "host/panel/profile_text.h"

namespace pp::panel {
namespace {

namespace fs = std::filesystem;

// One line per window and per gauge, with every field read, so a table of cases can say in a
// few lines what a file must come out as.
std::string describe(const PanelConfig& config) {
  std::string out;
  for (const WindowConfig& w : config.windows) {
    out += "window " + std::to_string(w.number) + " '" + w.title + "'";
    if (!w.background.empty()) out += " file=" + w.background;
    if (w.size_mm_width) out += " size=" + std::to_string(*w.size_mm_width);
    if (w.size_mm_height) out += "x" + std::to_string(*w.size_mm_height);
    if (w.window_size_ratio) out += " ratio=" + std::to_string(*w.window_size_ratio).substr(0, 4);
    if (w.position) out += " position=" + std::to_string(*w.position);
    if (w.visible) out += std::string(" visible=") + (*w.visible ? "1" : "0");
    if (!w.ident.empty()) out += " ident=" + w.ident;
    out += "\n";
    for (const GaugeLine& g : w.gauges) {
      out += "  " + std::to_string(g.number) + "@" + std::to_string(g.line) + " " + g.module +
             (g.named_module ? "!" : "|") + g.gauge + " " + std::to_string(g.x) + "," + std::to_string(g.y);
      if (g.width) out += " w" + std::to_string(*g.width);
      if (g.height) out += " h" + std::to_string(*g.height);
      if (!g.parameter.empty()) out += " [" + g.parameter + "]";
      out += "\n";
    }
  }
  return out;
}

std::string messages(const PanelConfig& config) {
  std::string out;
  for (const Message& m : config.messages) out += format_message(config.file, m) + "\n";
  return out;
}

PanelConfig parse_ok(const std::string& text) {
  Result<PanelConfig> config = parse_panel_config(text, "panel.cfg");
  if (!config) ADD_FAILURE() << config.error().message << "\nin:\n" << text;
  return config ? std::move(config).value() : PanelConfig{};
}

constexpr const char* kHead = "[Window Titles]\nWindow00=Main Panel\n\n[Window00]\n";

TEST(PanelConfig, ReadsTheFormsDesignersWrite) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"both gauge forms, sizes and a parameter",
       std::string(kHead) +
           "file=panel.bmp\nsize_mm=640,480\nwindow_size_ratio=1.25\nposition=7\nvisible=1\nident=MAIN_PANEL\n"
           "gauge00=SARN.RPM!sarn.rpm, 10, 20\n"
           "gauge01=SARN.MP!sarn.mp, -5, +30, 150\n"
           "gauge02=Sarn.Oil!sarn.oil, 40, 50, 120, 90\n"
           "gauge03=Lumo_AP_Ind!Lumo_AP_Ind, 1, 2, 30, 30, night, red\n"
           "gauge04=Lumo_Engine_Primer, 60, 70\n"
           "gauge05=Lumo_Engine_Primer, 60, 70, 40, 45\n",
       "window 0 'Main Panel' file=panel.bmp size=640x480 ratio=1.25 position=7 visible=1 ident=MAIN_PANEL\n"
       "  0@11 SARN.RPM!sarn.rpm 10,20\n"
       "  1@12 SARN.MP!sarn.mp -5,30 w150\n"
       "  2@13 Sarn.Oil!sarn.oil 40,50 w120 h90\n"
       "  3@14 Lumo_AP_Ind!Lumo_AP_Ind 1,2 w30 h30 [night, red]\n"
       "  4@15 Lumo_Engine_Primer|Lumo_Engine_Primer 60,70\n"
       "  5@16 Lumo_Engine_Primer|Lumo_Engine_Primer 60,70 w40 h45\n"},
      {"CRLF, a byte-order mark, any letter case, spaces and tabs around = and ,",
       "\xEF\xBB\xBF[WINDOW TITLES]\r\n  window00 =  Main \r\n[window00]\r\nFILE = back.bmp\r\nSize_MM = 640\r\n"
       "GAUGE00\t=\tSARN.RPM ! sarn.rpm ,\t10 ,20 , 150 \r\nVisible=No\r\n",
       "window 0 'Main' file=back.bmp size=640 visible=0\n  0@6 SARN.RPM!sarn.rpm 10,20 w150\n"},
      {"comments on their own lines and after values; a trailing comma",
       "// panel for the trainer\n; written by hand\n[Window Titles] // the windows\nWindow00=Main ; main\n"
       "[Window00]\n  // gauges\ngauge00=SARN.RPM!sarn.rpm, 10, 20 // tachometer\n"
       "gauge01=SARN.MP!sarn.mp, 1, 2, 3,   ; manifold\n",
       "window 0 'Main'\n  0@7 SARN.RPM!sarn.rpm 10,20\n  1@8 SARN.MP!sarn.mp 1,2 w3\n"},
      {"lone CR line ends and a DOS end-of-file mark",
       "[Window Titles]\rWindow00=Main\r[Window00]\rgauge00=a!b,1,2\r\x1A garbage after the mark",
       "window 0 'Main'\n  0@4 a!b 1,2\n"},
      {"titles in Windows-1252 and in UTF-8",
       "[Window Titles]\nWindow00=Tableau de bord \xE9l\xE9ments \x96 principal\nWindow01=Moteur \xC3\xA9\n"
       "[Window00]\n[Window01]\n",
       "window 0 'Tableau de bord \xC3\xA9l\xC3\xA9ments \xE2\x80\x93 principal'\nwindow 1 'Moteur \xC3\xA9'\n"},
      {"windows in title order, sections in any order",
       "[Window01]\ngauge00=b!b,1,1\n[Window Titles]\nWindow01=Two\nWindow00=One\n[Window00]\ngauge00=a!a,0,0\n",
       "window 0 'One'\n  0@7 a!a 0,0\nwindow 1 'Two'\n  0@2 b!b 1,1\n"},
      {"no [Window Titles]: the window sections from 00",
       "[Window00]\ngauge00=a!a,0,0\n[Window01]\n",
       "window 0 ''\n  0@2 a!a 0,0\nwindow 1 ''\n"},
      {"a repeated key or section: the first counts",
       std::string(kHead) + "gauge00=a!a,1,1\ngauge00=b!b,2,2\nfile=one.bmp\nFILE=two.bmp\n[Window00]\ngauge01=c!c,3,3\n",
       "window 0 'Main Panel' file=one.bmp\n  0@5 a!a 1,1\n"},
      {"a gap ends the gauge list",
       std::string(kHead) + "gauge00=a!a,1,1\ngauge01=b!b,2,2\ngauge03=d!d,4,4\ngauge04=e!e,5,5\n",
       "window 0 'Main Panel'\n  0@5 a!a 1,1\n  1@6 b!b 2,2\n"},
      {"a gap ends the window list",
       "[Window Titles]\nWindow00=One\nWindow02=Three\n[Window00]\n[Window02]\n",
       "window 0 'One'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelConfig config = parse_ok(c.text);
    EXPECT_EQ(describe(config), c.expected);
    EXPECT_FALSE(config.has_problems()) << messages(config);
  }
}

TEST(PanelConfig, WarnsWhereTheSimulatorReadsWhatWasLikelyNotMeant) {
  const PanelConfig config = parse_ok(
      "[Window Titles]\nWindow00=One\nWindow02=Three\n"       // 1-3
      "[Window00]\ngauge00=a!a,1,1\ngauge02=c!c,1,1\n"       // 4-6
      "gauge00=again!a,2,2\n[Window02]\n[Window00]\n[Window05]\n");  // 7-10
  EXPECT_EQ(messages(config),
            "panel.cfg:3: warning: Window02 comes after a gap (no Window01) and is not opened: the window list "
            "stops at the first missing number\n"
            "panel.cfg:6: warning: gauge02 comes after a gap (no gauge01 in [Window00]) and is not loaded: the "
            "gauge list stops at the first missing number\n"
            "panel.cfg:7: warning: key \"gauge00\" in [Window00] repeats line 5; the first is used\n"
            "panel.cfg:9: warning: section [Window00] repeats the one at line 4; only the first is read\n"
            "panel.cfg:10: warning: [Window05] has no title in [Window Titles] and is not opened\n");
  EXPECT_FALSE(config.has_problems());
}

// The simulator opens only the windows [Window Titles] names: a file whose titles name none opens
// nothing there, which its designer is told at the line to mend, while the window sections are
// still shown.
TEST(PanelConfig, WindowsWithoutTitlesAreWarnedOfAndStillShown) {
  struct Case {
    const char* name;
    std::string text;
    std::string messages;
  };
  const std::string why = ", so the simulator opens none of these windows (it opens only the windows titled there): ";
  const Case cases[] = {
      {"no [Window Titles]", "// the trainer\n\n[Window01]\ngauge00=b!b,1,1\n[Window00]\ngauge00=a!a,0,0\n",
       "panel.cfg:5: warning: no [Window Titles] section" + why + "add [Window Titles] with Window00=TITLE\n"},
      {"[Window Titles] without a window key", "[Window00]\ngauge00=a!a,0,0\n[window titles]\nCount=2\n[Window01]\n",
       "panel.cfg:3: warning: [Window Titles] names no window" + why + "add Window00=TITLE to it\n"
       "panel.cfg:4: note: key \"Count\" in [Window Titles] is not used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelConfig config = parse_ok(c.text);
    EXPECT_EQ(messages(config), c.messages);
    ASSERT_EQ(config.windows.size(), 2u);
    EXPECT_EQ(config.windows[0].gauges.size(), 1u);
    EXPECT_FALSE(config.has_problems());
  }
}

// Each bad line is one problem with its line and reason; the gauges around it are still read.
TEST(PanelConfig, ABadLineIsAProblemAndTheRestIsKept) {
  struct Case {
    std::string line;  // line 5 of the file, between a good gauge00 and a good gauge after it
    std::string message;
  };
  const Case cases[] = {
      {"gauge01=SARN.RPM!sarn.rpm, 1O, 20", "gauge01: x \"1O\" is not a whole number"},
      {"gauge01=SARN.RPM!sarn.rpm, 10, 2O, 150", "gauge01: y \"2O\" is not a whole number"},
      {"gauge01=SARN.RPM!sarn.rpm, 10, 20, 15.5", "gauge01: width \"15.5\" is not a whole number"},
      {"gauge01=SARN.RPM!sarn.rpm, 10, 20, 99999999999", "gauge01: width \"99999999999\" is not a whole number"},
      {"gauge01=SARN.RPM!sarn.rpm, 10, 20, 150, big", "gauge01: height \"big\" is not a whole number"},
      {"gauge01=SARN.RPM!sarn.rpm, 10, 20, 0", "gauge01: width 0 is not above 0"},
      {"gauge01=SARN.RPM!sarn.rpm, 10, 20, 150, -3", "gauge01: height -3 is not above 0"},
      {"gauge01=SARN.RPM!sarn.rpm, 10, 20, , 40", "gauge01: a height needs a width before it"},
      {"gauge01=SARN.RPM!sarn.rpm, 10", "gauge01: needs x and y after the gauge name"},
      {"gauge01=SARN.RPM!sarn.rpm", "gauge01: needs x and y after the gauge name"},
      {"gauge01=!sarn.rpm, 1, 2", "gauge01: \"!sarn.rpm\" is not module!gauge: a name is missing on one side"},
      {"gauge01=SARN.RPM!, 1, 2", "gauge01: \"SARN.RPM!\" is not module!gauge: a name is missing on one side"},
      {"gauge01=, 1, 2", "gauge01: names no gauge"},
      {"gauge01=", "gauge01: names no gauge"},
      {"gauge01=SARN.RPM, 1, 2, 3, 4, night",
       "gauge01: the one-name form takes name, x, y, width and height only (\"SARN.RPM\")"},
      {"gauge1=SARN.RPM!sarn.rpm, 1, 2",
       "\"gauge1\" is not a gauge key: gauges are numbered with two digits, as gauge01"},
      {"file=", "file= names no background bitmap"},
      {"size_mm=wide", "size_mm \"wide\" is not a width, or a width and a height, in whole units above 0"},
      {"size_mm=640,0", "size_mm \"640,0\" is not a width"},
      {"size_mm=640,480,3", "size_mm \"640,480,3\" is not a width"},
      {"window_size_ratio=half", "window_size_ratio \"half\" is not a number above 0"},
      {"window_size_ratio=-1", "window_size_ratio \"-1\" is not a number above 0"},
      {"position=9", "position \"9\" is not one of 0 to 8"},
      {"visible=maybe", "visible \"maybe\" is not 1 or 0"},
      {"gauge01 SARN.RPM!sarn.rpm, 1, 2", "\"gauge01 SARN.RPM!sarn.rpm, 1, 2\" is not key=value"},
      {"= 1, 2", "\"= 1, 2\" has no key before its '='"},
      {"ident=MAIN\x01PANEL", "the line holds the control byte 0x1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const bool gauge01_taken = c.line.starts_with("gauge01=");
    const std::string next = gauge01_taken ? "gauge02" : "gauge01";
    const PanelConfig config =
        parse_ok(std::string(kHead) + "gauge00=A!a, 1, 2\n" + c.line + "\n" + next + "=B!b, 3, 4\n");
    ASSERT_EQ(config.messages.size(), 1u) << messages(config);
    EXPECT_EQ(config.messages[0].severity, Severity::Problem);
    EXPECT_EQ(config.messages[0].line, 6);
    EXPECT_EQ(config.messages[0].text.substr(0, c.message.size()), c.message);
    EXPECT_TRUE(config.has_problems());
    ASSERT_EQ(config.windows.size(), 1u);
    EXPECT_EQ(describe(config), "window 0 'Main Panel'\n  0@5 A!a 1,2\n  " + std::to_string(gauge01_taken ? 2 : 1) +
                                    "@7 B!b 3,4\n");
  }
}

TEST(PanelConfig, ProblemsOutsideTheGaugeLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string messages;
    std::string windows;
  };
  const Case cases[] = {
      {"a section header without its bracket hides the lines up to the next header",
       "[Window Titles]\nWindow00=One\nWindow01=Two\n[Window00\ngauge00=a!a,1,1\n[Window01]\ngauge00=b!b,2,2\n",
       "panel.cfg:2: Window00 has a title but no [Window00] section; the window is left out\n"
       "panel.cfg:4: section header \"[Window00\" has no closing ']'; the lines up to the next section are not "
       "read\n",
       "window 1 'Two'\n  0@7 b!b 2,2\n"},
      {"window keys must have two digits",
       "[Window Titles]\nWindow00=One\nWindow1=Two\n[Window00]\n[Window1]\n",
       "panel.cfg:3: \"Window1\" is not a window title key: windows are numbered with two digits, as Window01\n"
       "panel.cfg:5: [Window1] is not a window section: windows are numbered with two digits, as [Window01]\n",
       "window 0 'One'\n"},
      {"bad lines in sections the panel does not read are not problems",
       "[Window Titles]\nWindow00=One\n[Window00]\n[Views]\nthis is no key\n[Window03]\nno key either\n",
       "panel.cfg:4: note: section [Views] is not used\n"
       "panel.cfg:6: warning: [Window03] has no title in [Window Titles] and is not opened\n",
       "window 0 'One'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelConfig config = parse_ok(c.text);
    EXPECT_EQ(messages(config), c.messages);
    EXPECT_EQ(describe(config), c.windows);
  }
}

TEST(PanelConfig, NotesEachUnusedSectionAndKeyOnce) {
  const PanelConfig config = parse_ok(
      "nomenu=1\n"                                                           // 1
      "[Window Titles]\nWindow00=One\nWindow01=Two\nWindowCount=2\n"        // 2-5
      "[Window00]\nnomenu=1\nfile_1024=big.bmp\n[Window01]\nNOMENU=0\n"     // 6-10
      "[Views]\nVIEW_FORWARD_DIR=0,0,0\n[Vertical Speed]\n[views]\n");      // 11-14
  EXPECT_EQ(messages(config),
            "panel.cfg:1: note: lines before the first section belong to no section and are not read\n"
            "panel.cfg:5: note: key \"WindowCount\" in [Window Titles] is not used\n"
            "panel.cfg:7: note: key \"nomenu\" in [Window00] is not used\n"
            "panel.cfg:8: note: key \"file_1024\" in [Window00] is not used\n"
            "panel.cfg:11: note: section [Views] is not used\n"
            "panel.cfg:13: note: section [Vertical Speed] is not used\n"
            "panel.cfg:14: warning: section [views] repeats the one at line 11; only the first is read\n");
  EXPECT_FALSE(config.has_problems());
}

TEST(PanelConfig, AFileThatIsNotTextOrHasNoWindowIsAnError) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "panel.cfg: no window"},
      {"comments only", "// nothing here\r\n; nor here\r\n", "panel.cfg: no window"},
      {"other sections only", "[Views]\nVIEW_FORWARD_DIR=0,0,0\n", "panel.cfg: no window"},
      // A file with no window names the line most likely to be why.
      {"titles without sections", "[Window Titles]\nWindow00=Main\n", "panel.cfg:2: no window"},
      {"windows start at 00", "[Window Titles]\nWindow01=Main\n[Window01]\n", "panel.cfg:2: no window"},
      {"a NUL byte", std::string("[Window00]\ngauge00=a!a,1,1\0\n", 28),
       "panel.cfg:2: is not a text file (a NUL byte at offset 26)"},
      {"a NUL byte after CR LF and a lone CR", std::string("; a\r\n; b\r[Window00]\0", 20),
       "panel.cfg:3: is not a text file (a NUL byte at offset 19)"},
      {"a module instead", std::string("MZ\x90\0\x03\0\0\0", 8), "panel.cfg:1: is not a text file"},
      {"UTF-16", std::string("\xFF\xFE[\0W\0", 6), "panel.cfg: is UTF-16 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<PanelConfig> config = parse_panel_config(c.bytes, "panel.cfg");
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error().message.substr(0, c.error.size()), c.error);
  }
}

// A directory of the test's own under $TMPDIR, removed afterwards.
class PanelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("panel-config-test-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const fs::path& relative, const std::string& bytes = "x") {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(PanelFiles, ReadsAFileAndSaysWhyNotOtherwise) {
  const fs::path cfg = write("panel/panel.cfg", std::string(kHead) + "gauge00=a!a,1,1\n");
  const Result<PanelConfig> config = read_panel_config(cfg);
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config.value().file, cfg);
  EXPECT_EQ(format_message(cfg, {Severity::Problem, 3, "reason"}), cfg.string() + ":3: reason");
  EXPECT_EQ(format_message(cfg, {Severity::Note, 0, "about all"}), cfg.string() + ": note: about all");

  const Result<PanelConfig> missing = read_panel_config(dir_ / "nowhere.cfg");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, (dir_ / "nowhere.cfg").string() + ": no such file");
  const Result<PanelConfig> folder = read_panel_config(dir_ / "panel");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, (dir_ / "panel").string() + ": is a directory, not a panel.cfg");
  const Result<PanelConfig> device = read_panel_config("/dev/zero");
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.error().message, "/dev/zero: is a device, not a file");
  const fs::path huge = write("huge.cfg");
  fs::resize_file(huge, (4 << 20) + 1);
  const Result<PanelConfig> too_large = read_panel_config(huge);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().message,
            huge.string() + ": is 4194305 bytes, more than any panel.cfg (at most 4194304)");
}

TEST_F(PanelFiles, FindsModulesInThePanelFolderFirstInAnyLetterCase) {
  const fs::path panel = dir_ / "panel";
  const fs::path gauges = dir_ / "gauges";
  const fs::path own_rpm = write("panel/Sarn.Rpm.GAU");
  write("gauges/SARN.RPM.gau");
  const fs::path mp = write("gauges/SARN.MP.gau");
  fs::create_directories(gauges / "Folder.gau");
  const ModuleFolders folders{panel, gauges};

  struct Case {
    const char* module;
    fs::path found;
  };
  const Case found[] = {{"SARN.RPM", own_rpm}, {"sarn.rpm", own_rpm}, {"sarn.mp", mp}, {"SARN.MP", mp}};
  for (const Case& c : found) {
    const Result<fs::path> path = find_module(folders, c.module);
    ASSERT_TRUE(path.ok()) << c.module << ": " << path.error().message;
    EXPECT_EQ(path.value(), c.found) << c.module;
  }

  const Result<fs::path> absent = find_module(folders, "Sarn.Oil");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message,
            "module \"Sarn.Oil.gau\" is neither in " + panel.string() + " nor in " + gauges.string());
  const Result<fs::path> folder_named_like_one = find_module({gauges, gauges}, "folder");
  ASSERT_FALSE(folder_named_like_one.ok());
  EXPECT_EQ(folder_named_like_one.error().message, "module \"folder.gau\" is not in " + gauges.string());
  for (const char* not_a_name : {"", "..\\gauges\\SARN.RPM", "sub/SARN.RPM"}) {
    const Result<fs::path> path = find_module(folders, not_a_name);
    ASSERT_FALSE(path.ok()) << not_a_name;
    EXPECT_EQ(path.error().message, "module \"" + std::string(not_a_name) + "\" is not a file name");
  }
}

TEST_F(PanelFiles, HintsAtTheModuleALineMeant) {
  const fs::path gauges = dir_ / "gauges";
  write("gauges/SARN.RPM.gau");
  write("gauges/QUEN.Fuel.Qty.gau");
  const ModuleFolders folders{dir_ / "panel", gauges};
  struct Case {
    const char* module;
    const char* hint;  // nullptr: none
  };
  const Case cases[] = {
      {"SARN.RPM.gau", "; a gauge line names the module without \".gau\": \"SARN.RPM\""},
      {"Quen.Fuel.Qty.GAU", "without \".gau\": \"Quen.Fuel.Qty\""},
      {"SARN.RMP", "; close: \"SARN.RPM.gau\""},
      {"quen.fuel.qyt", "; close: \"QUEN.Fuel.Qty.gau\""},
      {"QUEN_Fuel_Qty", "; close: \"QUEN.Fuel.Qty.gau\""},
      {"Lumo_AP_Ind", nullptr},
  };
  for (const Case& c : cases) {
    const Result<fs::path> found = find_module(folders, c.module);
    ASSERT_FALSE(found.ok()) << c.module;
    const std::string& message = found.error().message;
    if (c.hint) {
      EXPECT_NE(message.find(c.hint), std::string::npos) << c.module << ": " << message;
    } else {
      EXPECT_EQ(message.find(';'), std::string::npos) << c.module << ": " << message;
    }
  }
}

// A window that declares nothing to draw is said with its file and line, not left to an empty picture.
TEST(WindowLayout, AWindowWithNothingToDrawIsNamedWithItsLine) {
  auto layout = layout_window(parse_ok("[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=100,50\n"), 0, "");
  ASSERT_FALSE(layout.ok());
  EXPECT_EQ(layout.error().message, "panel.cfg:4: window 0 has nothing to draw: no background (file=) and no gauge line");
}

TEST(WindowLayout, RefusesAWindowBeyondWhatOneCanHoldAndNamesLostHeaders) {
  std::string many = kHead;
  for (size_t i = 0; i <= kMostGaugesInWindow; ++i) many += "gauge" + (i < 10 ? "0" + std::to_string(i) : std::to_string(i)) + "=a!a,1,1\n";
  auto layout = layout_window(parse_ok(many), 0, "");
  ASSERT_FALSE(layout.ok());
  EXPECT_NE(layout.error().message.find(std::to_string(kMostGaugesInWindow + 1) + " gauge lines"), std::string::npos)
      << layout.error().message;

  std::string enough = kHead;
  for (size_t i = 0; i < kMostGaugesInWindow; ++i) enough += "gauge" + (i < 10 ? "0" + std::to_string(i) : std::to_string(i)) + "=a!a,1,1\n";
  auto held = layout_window(parse_ok(enough), 0, "");
  ASSERT_TRUE(held.ok()) << held.error().message;
  EXPECT_EQ(held.value().problems.size(), kMostGaugesInWindow) << "each line only lacks its module";

  // A header without its ']' loses its window: the error for that window says which line it was.
  const std::string lost = "[Window Titles]\nWindow00=Main\nWindow01=Other\n\n[Window00\ngauge00=a!a,1,1\n[Window01]\n";
  auto missing = layout_window(parse_ok(lost), 0, "");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("line 5: section header \"[Window00\" has no closing ']'"), std::string::npos)
      << missing.error().message;
  const Result<PanelConfig> none = parse_panel_config("[Window Titles]\nWindow00=Main\n[Window00\ngauge00=a!a,1,1\n", "panel.cfg");
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().message.find("line 3: section header \"[Window00\" has no closing ']'"), std::string::npos)
      << none.error().message;
}

TEST_F(PanelFiles, FindsABackgroundByAWindowsStylePath) {
  const fs::path panel = dir_ / "panel";
  const fs::path exact = write("panel/Back.bmp");
  const fs::path other_case = write("panel/BACK.BMP");
  const fs::path nested = write("panel/Art/Night/panel_n.bmp");
  const fs::path shared = write("shared/common.bmp");

  struct Case {
    const char* name;
    fs::path found;
  };
  const Case cases[] = {
      {"Back.bmp", exact},            // the exact spelling wins over another case of it
      {"back.bmp", other_case},       // otherwise the first in byte order ("BACK.BMP" < "Back.bmp")
      {"art\\NIGHT\\Panel_N.BMP", nested},
      {"./Art/Night//panel_n.bmp", nested},
      {"..\\shared\\COMMON.bmp", panel / ".." / "shared" / "common.bmp"},
  };
  for (const Case& c : cases) {
    const Result<fs::path> path = find_relative_file(panel, c.name);
    ASSERT_TRUE(path.ok()) << c.name << ": " << path.error().message;
    EXPECT_EQ(path.value(), c.found) << c.name;
  }
  EXPECT_TRUE(fs::equivalent(find_relative_file(panel, "..\\shared\\COMMON.bmp").value(), shared));

  struct Bad {
    const char* name;
    std::string error;
  };
  const Bad bad[] = {
      {"missing.bmp", "\"missing.bmp\" is not in " + panel.string()},
      {"art", "\"art\" in " + panel.string() + " is not a file"},
      {"C:\\FS98\\panel.bmp", "\"C:\\FS98\\panel.bmp\" is not a name relative to " + panel.string()},
      {"/etc/passwd", "\"/etc/passwd\" is not a name relative to " + panel.string()},
      {"", "no file name"},
  };
  for (const Bad& b : bad) {
    const Result<fs::path> path = find_relative_file(panel, b.name);
    ASSERT_FALSE(path.ok()) << b.name;
    EXPECT_EQ(path.error().message, b.error);
  }
}

// The example panel as shipped: read without a problem or a warning, every gauge line finds its
// module among the built ones and a gauge the module declares under exactly that name, and no
// gauge is drawn out of its bitmap's proportions.
TEST(ExamplePanel, PlacesTheTenGaugesUndistorted) {
  const Result<PanelConfig> config = read_panel_config(fs::path(PP_SOURCE_DIR) / "examples/panel/panel.cfg");
  ASSERT_TRUE(config.ok()) << config.error().message;
  for (const Message& m : config.value().messages) {
    EXPECT_EQ(m.severity, Severity::Note) << format_message(config.value().file, m);
  }
  ASSERT_EQ(config.value().windows.size(), 1u);
  const WindowConfig& window = config.value().windows[0];
  EXPECT_EQ(window.background, "panel_background.bmp");
  ASSERT_EQ(window.gauges.size(), 10u);

  std::set<std::string> modules;
  for (const GaugeLine& g : window.gauges) {
    SCOPED_TRACE(g.module + "!" + g.gauge);
    const Result<fs::path> module = find_module({fs::path(PP_SOURCE_DIR) / "examples/panel", PP_DIST_DIR}, g.module);
    ASSERT_TRUE(module.ok()) << module.error().message;
    modules.insert(module.value().filename().string());
    const Result<inspection::Inspection> inspection = inspection::inspect_file(module.value().string());
    ASSERT_TRUE(inspection.ok()) << inspection.error().message;
    const auto& gauges = inspection.value().gauges;
    EXPECT_TRUE(std::any_of(gauges.begin(), gauges.end(), [&](const auto& d) { return d.name == g.gauge; }));
    // The line `panelhost inspect` offers for pasting reads back as this module and gauge.
    ASSERT_FALSE(gauges.empty());
    const PanelConfig pasted = parse_ok("[Window00]\n" + gauges[0].panel_line.line + "\n");
    ASSERT_EQ(pasted.windows.size(), 1u);
    ASSERT_EQ(pasted.windows[0].gauges.size(), 1u) << gauges[0].panel_line.line;
    EXPECT_EQ(lower_ascii(pasted.windows[0].gauges[0].module), lower_ascii(g.module));
    EXPECT_EQ(pasted.windows[0].gauges[0].gauge, g.gauge);
    const auto& bitmaps = inspection.value().bitmaps;
    const auto background = std::find_if(bitmaps.begin(), bitmaps.end(), [](const auto& b) { return b.resource == 0x1000; });
    ASSERT_NE(background, bitmaps.end());
    ASSERT_TRUE(g.width && g.height);
    const double drawn = static_cast<double>(*g.width) / *g.height;
    const double own = static_cast<double>(background->width) / background->height;
    EXPECT_NEAR(drawn / own, 1.0, 0.02) << *g.width << "x" << *g.height << " for a " << background->width << "x"
                                        << background->height << " bitmap";
  }
  EXPECT_EQ(modules.size(), 10u) << "each of the ten modules once";
}

}  // namespace
}  // namespace pp::panel
