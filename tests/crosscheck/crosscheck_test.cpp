// The native build of each gauge and the shipped .gau, run by the 32-bit stand-in under qemu-i386
// and by Windows' own loader under Wine, must show the same thing and send the same key events for
// every preview scenario, and play the example scenario to the same flight log (and, the stand-in,
// the same pictures): the path a user takes, panelhost with --engine native, standin and wine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/scene/scene.h"
#include "tests/support/module_facts.h"

extern char** environ;

namespace pp {
namespace {

namespace fs = std::filesystem;

struct Scenario {
  std::string module;
  std::string name;
  std::string command;
  std::vector<std::string> args;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.module << "-" << s.name; }

// Every line of the previews list of every module the build describes in its facts.
std::vector<Scenario> preview_scenarios() {
  std::vector<Scenario> scenarios;
  auto facts = testing::read_module_facts(testing::module_facts_path());
  if (!facts.ok()) return scenarios;  // CrossCheck.FactsAreReadable says why
  for (const testing::ModuleFacts& module : facts.value()) {
    std::ifstream list(fs::path(PP_SOURCE_DIR) / "gauges" / module.directory / "previews");
    for (std::string line; std::getline(list, line);) {
      std::istringstream in(line);
      Scenario s{module.module, {}, {}, {}};
      if (!(in >> s.name) || s.name[0] == '#' || !(in >> s.command)) continue;
      for (std::string arg; in >> arg;) s.args.push_back(arg);
      scenarios.push_back(s);
    }
  }
  return scenarios;
}

TEST(CrossCheckSetup, FactsAreReadableAndEveryGaugeHasPreviews) {
  auto facts = testing::read_module_facts(testing::module_facts_path());
  ASSERT_TRUE(facts.ok()) << facts.error().message;
  const std::vector<Scenario> scenarios = preview_scenarios();
  for (const testing::ModuleFacts& module : facts.value()) {
    const auto of_module = [&](const Scenario& s) { return s.module == module.module; };
    EXPECT_TRUE(std::any_of(scenarios.begin(), scenarios.end(), of_module))
        << module.module << ": no scenario in gauges/" << module.directory << "/previews";
  }
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome run(const std::vector<std::string>& argv, const fs::path& stdout_file, const fs::path& stderr_file = {}) {
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!stderr_file.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  Outcome result;
  if (posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(stdout_file);
  result.out.assign(std::istreambuf_iterator<char>(in), {});
  if (!stderr_file.empty()) {
    std::ifstream err(stderr_file);
    result.err.assign(std::istreambuf_iterator<char>(err), {});
  }
  return result;
}

// What panelhost says when the Wine engine cannot run here ("... the Wine engine cannot run:
// why"), for a test to skip with; empty when it ran.
std::string wine_absent(const std::string& said) {
  const std::string mark = "the Wine engine cannot run: ";
  const size_t at = said.find(mark);
  if (at == std::string::npos) return {};
  return said.substr(at + mark.size(), said.find('\n', at) - at - mark.size());
}

Scene read_scene(const fs::path& path) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  auto scene = scene_from_json(text);
  EXPECT_TRUE(scene.ok()) << path << ": " << (scene.ok() ? "" : scene.error().message);
  return scene.ok() ? scene.value() : Scene{};
}

void expect_same(const Outcome& native, const Outcome& other, const fs::path& native_scene,
                 const fs::path& other_scene);

class CrossCheck : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrossCheck, NativeAndShippedModulesAgree) {
  const Scenario& s = GetParam();
  const fs::path dir =
      fs::temp_directory_path() / ("crosscheck-" + std::to_string(getpid()) + "-" + s.module + "-" + s.name);
  fs::create_directories(dir);
  // Removed however the test ends.
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> cleanup(&dir, [](const fs::path* d) {
    std::error_code ignored;
    fs::remove_all(*d, ignored);
  });
  const std::string gau = std::string(PP_DIST_DIR) + "/" + s.module + ".gau";

  auto command = [&](const std::string& engine) {
    std::vector<std::string> argv = {PP_NATIVE_PANELHOST, s.command, gau};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    argv.insert(argv.end(), {"--engine", engine, "--scene", (dir / (engine + ".json")).string()});
    return argv;
  };
  const Outcome native = run(command("native"), dir / "native.out");
  ASSERT_EQ(native.status, 0) << native.out;
  for (const std::string engine : {"standin", "wine"}) {
    SCOPED_TRACE("--engine " + engine);
    const Outcome other = run(command(engine), dir / (engine + ".out"), dir / (engine + ".err"));
    if (const std::string absent = wine_absent(other.err); engine == "wine" && !absent.empty())
      GTEST_SKIP() << "Wine: " << absent;
    ASSERT_EQ(other.status, 0) << other.out << other.err;
    expect_same(native, other, dir / "native.json", dir / (engine + ".json"));
  }
}

// What the mouse commands print (the areas hit and the key events sent) and the scenes agree.
void expect_same(const Outcome& native, const Outcome& other, const fs::path& native_scene,
                 const fs::path& other_scene) {
  auto lines_without_paths = [](const std::string& text) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.find(".json") == std::string::npos) kept += line + "\n";
    }
    return kept;
  };
  EXPECT_EQ(lines_without_paths(native.out), lines_without_paths(other.out));

  const Scene a = read_scene(native_scene), b = read_scene(other_scene);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  ASSERT_EQ(a.steps.size(), b.steps.size());
  for (size_t i = 0; i < a.steps.size(); ++i) {
    const DrawStep &x = a.steps[i], &y = b.steps[i];
    EXPECT_EQ(x.kind, y.kind) << "step " << i;
    EXPECT_EQ(x.resource, y.resource) << "step " << i;
    EXPECT_EQ(x.element, y.element) << "step " << i;
    // Positions and angles may differ in the last bits between x87 and SSE arithmetic.
    EXPECT_NEAR(x.x, y.x, 1e-9) << "step " << i;
    EXPECT_NEAR(x.y, y.y, 1e-9) << "step " << i;
    EXPECT_NEAR(x.angle, y.angle, 1e-9) << "step " << i;
  }
}

// The example scenario, played by both engines: the same frames (the GIF, byte for byte) and the same
// flight log, row for row.
TEST(CrossCheckPlay, TheExampleScenarioPlaysTheSameOnBothEngines) {
  const fs::path dir = fs::temp_directory_path() / ("crosscheck-play-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> cleanup(&dir, [](const fs::path* d) {
    std::error_code ignored;
    fs::remove_all(*d, ignored);
  });
  auto play = [&](const std::string& engine) {
    return run({PP_NATIVE_PANELHOST, "play", std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg",
                std::string(PP_SOURCE_DIR) + "/examples/scenarios/engine-start.txt", "--gauges", PP_DIST_DIR,
                "--engine", engine, "-o", (dir / (engine + ".gif")).string(), "--log",
                (dir / (engine + ".csv")).string()},
               dir / (engine + ".out"));
  };
  const Outcome native = play("native");
  const Outcome standin = play("standin");
  ASSERT_EQ(native.status, 0) << native.out;
  ASSERT_EQ(standin.status, 0) << standin.out;
  auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string native_log = bytes(dir / "native.csv"), standin_log = bytes(dir / "standin.csv");
  EXPECT_GT(std::count(native_log.begin(), native_log.end(), '\n'), 1000) << "the log has a row per frame";
  EXPECT_EQ(standin_log, native_log);
  const std::string native_gif = bytes(dir / "native.gif");
  EXPECT_FALSE(native_gif.empty());
  EXPECT_TRUE(native_gif == bytes(dir / "standin.gif")) << "the two engines' frames differ";

  // Under Wine the flight alone: its frames are painted here from the same scenes as the others'.
  const Outcome wine = run({PP_NATIVE_PANELHOST, "play", std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg",
                            std::string(PP_SOURCE_DIR) + "/examples/scenarios/engine-start.txt", "--gauges",
                            PP_DIST_DIR, "--engine", "wine", "--log", (dir / "wine.csv").string()},
                           dir / "wine.out", dir / "wine.err");
  if (const std::string absent = wine_absent(wine.err); !absent.empty()) GTEST_SKIP() << "Wine: " << absent;
  ASSERT_EQ(wine.status, 0) << wine.err;
  EXPECT_EQ(bytes(dir / "wine.csv"), native_log);
}

// Steps that reach nothing are told alike by both engines, the stand-in told what its presses and
// moves reached only with each frame: a point off the panel, one over no gauge, drags over a gauge
// without a mouse area (within a frame and across frames), a failure no gauge reacts to, among
// steps that do reach something.
TEST(CrossCheckPlay, TheWarningsOfAScenarioAreTheSameOnBothEngines) {
  const fs::path dir = fs::temp_directory_path() / ("crosscheck-warnings-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> cleanup(&dir, [](const fs::path* d) {
    std::error_code ignored;
    fs::remove_all(*d, ignored);
  });
  const fs::path scenario = dir / "flight.txt";
  std::ofstream(scenario) << "click 2000 50\n"
                             "click 10 10\n"
                             "drag 470 110 to 480 120 in 2 frames\n"
                             "press 62 360\n"
                             "wait 2 frames\n"
                             "move 62 400\n"
                             "release\n"
                             "failure 7 on\n"
                             "click 139 365\n"
                             "failure 1 on\n"
                             "press 470 110\n"
                             "wait 1 frames\n"
                             "move 300 300\n"
                             "release\n";
  auto warnings = [&](const std::string& engine) {
    const Outcome played = run({PP_NATIVE_PANELHOST, "play", std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg",
                                scenario.string(), "--gauges", PP_DIST_DIR, "--engine", engine, "--log",
                                (dir / (engine + ".csv")).string()},
                               dir / (engine + ".out"), dir / (engine + ".err"));
    EXPECT_EQ(played.status, 0) << played.err;
    std::string lines;
    std::istringstream err(played.err);
    for (std::string line; std::getline(err, line);) {
      if (line.find("warning:") != std::string::npos) lines += line + "\n";
    }
    return lines;
  };
  const std::string f = scenario.string();
  const std::string native = warnings("native");
  EXPECT_EQ(native, f + ":1: warning: (2000, 50) is outside the panel (1024x460)\n" +
                    f + ":2: warning: (10, 10) is over no gauge\n" +
                    f + ":3: warning: (470, 110) on sarn.rpm reaches no mouse area\n" +
                    f + ":8: warning: failure 7: no gauge of this panel reacts to it\n" +
                    f + ":11: warning: (470, 110) on sarn.rpm reaches no mouse area\n");
  EXPECT_EQ(warnings("standin"), native);
}

INSTANTIATE_TEST_SUITE_P(Previews, CrossCheck, ::testing::ValuesIn(preview_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           std::string name = info.param.module + "_" + info.param.name;
                           for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace pp
