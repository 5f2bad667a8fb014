// The built `panelhost panel` as a user runs it: a panel.cfg of its own in a test directory, each
// bad line one message with its line number and the rest still drawn, the exit statuses, and a
// window with a module that has no native build run whole in the 32-bit stand-in.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/panel/window_test_support.h"

extern char** environ;

namespace pp::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBackgroundColour = 0x304050;

struct Outcome {
  int status = -1;  // -1: did not exit normally
  std::string out;
  std::string err;     // stderr but for the engine line
  std::string engine;  // the line saying which engine ran the window
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The panel picture's pixels, premultiplied ARGB; empty when there is no readable PNG.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

Picture read_png(const fs::path& path) {
  Picture picture;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    picture.width = cairo_image_surface_get_width(s);
    picture.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < picture.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      picture.argb.insert(picture.argb.end(), row, row + picture.width);
    }
  }
  cairo_surface_destroy(s);
  return picture;
}

class PanelCommand : public ::testing::Test {
 protected:
  void SetUp() override { write_flat_bmp24(dir.path() / "Background.BMP", 400, 200, kBackgroundColour); }

  fs::path write_panel(const std::string& text) const {
    const fs::path path = dir.path() / "panel.cfg";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  Outcome panelhost(std::vector<std::string> args) const {
    args.insert(args.begin(), PANELHOST_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir.path() / "stdout", err = dir.path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Outcome run;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(out);
    std::istringstream lines(slurp(err));
    for (std::string line; std::getline(lines, line);)
      (line.find(": engine: ") == std::string::npos ? run.err : run.engine) += line + "\n";
    return run;
  }

  Outcome render(const fs::path& panel_cfg) const {
    return panelhost({"panel", panel_cfg.string(), "--gauges", PP_DIST_DIR, "-o", png().string()});
  }
  fs::path png() const { return dir.path() / "panel.png"; }

  TestDirectory dir{"panel-command"};
};

constexpr const char* kHeader =
    "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nfile=background.bmp\r\nsize_mm=200\r\n";

TEST_F(PanelCommand, DrawsEveryGaugeOfTheWindowWhereItsLineSaysAndExitsZero) {
  // The older one-name form for the lamp; the rudder trim's file named in another letter case.
  const fs::path cfg = write_panel(std::string(kHeader) + "gauge00=Lumo_AP_Ind, 10, 10, 32\r\n"
                                                          "gauge01=lumo_trim_rudder!Lumo_Trim_Rudder, 100, 20, 91\r\n");
  const Outcome run = render(cfg);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("window 00 \"Main\", 400x200, 2 gauges"), std::string::npos) << run.out;
  const Picture picture = read_png(png());
  ASSERT_EQ(picture.width, 400);
  ASSERT_EQ(picture.height, 200);
  EXPECT_EQ(picture.at(5, 5), 0xFF000000u | kBackgroundColour);
  // Design units count twice: the lamp fills (20, 20) to (83, 83), the rudder trim (200, 40) to
  // (381, 145) at its own pixel size.
  for (PixPoint inside : {PixPoint{52, 52}, PixPoint{290, 100}})
    EXPECT_NE(picture.at(inside.x, inside.y), 0xFF000000u | kBackgroundColour) << inside.x << ", " << inside.y;
  for (PixPoint outside : {PixPoint{84, 52}, PixPoint{382, 100}, PixPoint{290, 146}})
    EXPECT_EQ(picture.at(outside.x, outside.y), 0xFF000000u | kBackgroundColour) << outside.x << ", " << outside.y;
}

TEST_F(PanelCommand, EachBadLineGetsOneMessageAndTheRestIsStillDrawn) {
  const fs::path cfg = write_panel(std::string(kHeader) +
                                   "gauge00=No_Such_Module!gauge, 10, 10\r\n"
                                   "gauge01=Lumo_Alternate_Gear!Lumo_Alternate_Gear, 10, 10\r\n"
                                   "gauge02=Lumo_AP_Ind!Lumo_AP_Ind, 10, 10, 32\r\n"
                                   "gauge03=SARN.RPM!sarn.rpm, ten, 10\r\n");
  const Outcome run = render(cfg);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> messages = lines_of(run.err);
  ASSERT_EQ(messages.size(), 3u) << run.err;
  const std::string file = cfg.string();
  EXPECT_EQ(messages[0].rfind(file + ":7: ", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("No_Such_Module.gau"), std::string::npos) << messages[0];
  EXPECT_EQ(messages[1].rfind(file + ":8: ", 0), 0u) << messages[1];
  EXPECT_NE(messages[1].find("\"Lumo_Alternate_Gearr\", not \"Lumo_Alternate_Gear\""), std::string::npos);
  EXPECT_EQ(messages[2].rfind(file + ":10: ", 0), 0u) << messages[2];
  const Picture picture = read_png(png());
  ASSERT_EQ(picture.width, 400) << "the good line is still drawn";
  EXPECT_NE(picture.at(52, 52), 0xFF000000u | kBackgroundColour);
}

TEST_F(PanelCommand, LinesUsedButLikelyNotAsMeantGetAWarningWithTheirLineAndStillExitZero) {
  // size_mm 200,200 against a 400x200 background stretches the units; the lamp at x=500 lies
  // wholly off the background. The first is told at the window's section. Both engines say the same.
  const fs::path cfg = write_panel(
      "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nfile=background.bmp\r\nsize_mm=200,200\r\n"
      "gauge00=Lumo_AP_Ind!Lumo_AP_Ind, 500, 10, 32\r\n"
      "gauge01=Lumo_AP_Ind!Lumo_AP_Ind, 10, 10, 32\r\n");
  std::vector<std::string> engines = {"native"};
  if (fs::is_regular_file(PANELHOST32_PATH)) engines.push_back("standin");
  for (const std::string& engine : engines) {
    const Outcome run =
        panelhost({"panel", cfg.string(), "--gauges", PP_DIST_DIR, "--engine", engine, "-o", png().string()});
    EXPECT_EQ(run.status, 0) << engine << ": " << run.err;
    const std::vector<std::string> messages = lines_of(run.err);
    ASSERT_EQ(messages.size(), 2u) << engine << ": " << run.err;
    EXPECT_EQ(messages[0].rfind(cfg.string() + ":4: warning: size_mm 200,200 has another shape", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1].rfind(cfg.string() + ":7: warning: the gauge lies wholly off the background", 0), 0u)
        << messages[1];
  }
}

TEST_F(PanelCommand, AFileThatIsNotAPanelConfigurationExitsTwo) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"binary", std::string("[Window00]\0\x01\x02gauge00=x", 22)},
      {"no window", "[Views]\nfoo=1\n"},
  };
  for (const auto& c : cases) {
    fs::remove(png());
    const Outcome run = render(write_panel(c.text));
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_EQ(lines_of(run.err).size(), 1u) << c.what << ": " << run.err;
    EXPECT_FALSE(fs::exists(png())) << c.what;
  }
  const Outcome missing_window =
      panelhost({"panel", write_panel(kHeader).string(), "--window", "3", "-o", png().string()});
  EXPECT_EQ(missing_window.status, 1);
  EXPECT_NE(missing_window.err.find("no window 3"), std::string::npos) << missing_window.err;
}

TEST_F(PanelCommand, AWindowWithAModuleWithoutANativeBuildRunsInTheStandInAndLooksTheSame) {
  if (!fs::is_regular_file(PANELHOST32_PATH)) GTEST_SKIP() << "no 32-bit stand-in built";
  // The same bytes under another file name have no native build: the whole window goes to the
  // stand-in, which runs the file itself.
  fs::copy_file(dist_path("Lumo_Trim_Rudder"), dir.path() / "Other_Trim.gau");
  const std::string lines = "gauge01=Lumo_AP_Ind!Lumo_AP_Ind, 10, 10, 32\r\ngauge02=";
  const fs::path cfg = write_panel(std::string(kHeader) + "gauge00=Lumo_Trim_Rudder!Lumo_Trim_Rudder, 100, 20, 91\r\n" +
                                   lines + "Nope!x, 0, 0\r\n");
  const Outcome native = render(cfg);
  EXPECT_EQ(native.status, 1) << native.err;
  EXPECT_EQ(native.engine, "panelhost: " + cfg.string() + ": window 0: engine: native build (every module's digest "
                           "matches our build)\n");
  const Picture native_picture = read_png(png());
  fs::remove(png());

  write_panel(std::string(kHeader) + "gauge00=Other_Trim!Lumo_Trim_Rudder, 100, 20, 91\r\n" + lines +
              "Nope!x, 0, 0\r\n");
  const Outcome standin = render(cfg);
  EXPECT_EQ(standin.status, 1) << "the bad line still counts: " << standin.err;
  EXPECT_EQ(lines_of(standin.err).size(), 1u) << standin.err;
  // The line that says why names the module that is not our build.
  EXPECT_EQ(standin.engine, "panelhost: " + cfg.string() + ": window 0: engine: 32-bit stand-in (qemu-i386); " +
                                (dir.path() / "Other_Trim.gau").string() + ": our build has no module of this file name\n");
  EXPECT_NE(standin.err.find(cfg.string() + ":9: "), std::string::npos) << standin.err;
  EXPECT_NE(standin.out.find(png().string() + ": window 00"), std::string::npos) << standin.out;
  const Picture standin_picture = read_png(png());
  ASSERT_EQ(standin_picture.width, 400);
  EXPECT_EQ(standin_picture.argb, native_picture.argb);
}

}  // namespace
}  // namespace pp::testing
