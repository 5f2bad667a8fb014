// A module built with a vendor's compiler imports KERNEL32 and more; no gauge needs that, and the
// stand-in serves no other DLL. Every command run by the stand-in names the module, its imports and
// why it cannot run there, in one line; `inspect` lists the imports in text and JSON. (Where Wine
// runs, `--engine auto` takes such a module there instead: tests/wine.)
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/containment/hand_made_gauge.h"
#include "tests/containment/hostile_run.h"

namespace pp::test {
namespace {

const std::string kImports = "imports KERNEL32.dll!GetTickCount, KERNEL32.dll!Sleep, USER32.dll!MessageBoxA";

// A run whose panel holds the importing module in place of its own.
class ImportingModule : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
    testing::HandMadeGauge gauge;
    gauge.imports = {{"KERNEL32.dll", {"GetTickCount", "Sleep"}}, {"USER32.dll", {"MessageBoxA"}}};
    write_bytes(run_.work() / "Tiny_Gauge.gau", gauge.bytes());
    std::ofstream(run_.work() / "panel.cfg") << "[Window00]\nsize_mm=100,100\ngauge00=Tiny_Gauge!handmade, 0, 0, 50, 50\n[Window Titles]\nWindow00=Panel\n";
  }
  HostileRun run_{{0xC3}};
};

TEST_F(ImportingModule, EveryCommandNamesItsImports) {
  const std::vector<std::vector<std::string>> commands = {
      {"render", "Tiny_Gauge.gau", "-o", "p.png", "--engine", "standin"},
      {"click", "Tiny_Gauge.gau", "5", "5", "-o", "p.png", "--engine", "standin"},
      {"drag", "Tiny_Gauge.gau", "5", "5", "9", "-o", "p.png", "--engine", "standin"},
      {"hover", "Tiny_Gauge.gau", "5", "5", "--engine", "standin"},
      {"panel", "panel.cfg", "-o", "p.png", "--engine", "standin"},
      {"play", "panel.cfg", "flight.txt", "-o", "p.gif", "--engine", "standin"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    HostileRun run({0xC3});
    fs::copy_file(run_.work() / "Tiny_Gauge.gau", run.work() / "Tiny_Gauge.gau");
    fs::copy_file(run_.work() / "panel.cfg", run.work() / "panel.cfg", fs::copy_options::overwrite_existing);
    run.start(args);
    ASSERT_TRUE(run.wait(30s)) << run.description();
    EXPECT_TRUE(run.exited() && run.exit_status() != 0) << run.description();
    const std::vector<std::string> lines = run.error_lines();
    ASSERT_EQ(lines.size(), 1u) << run.description();
    EXPECT_NE(lines[0].find("Tiny_Gauge.gau"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(kImports), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("a gauge module must import nothing"), std::string::npos) << lines[0];
  }
}

TEST_F(ImportingModule, ServeSaysItsImportsOnStderrAndThePage) {
  run_.start({"serve", "panel.cfg", "--port", "0", "--engine", "standin"});
  const int port = served_port(run_, 15s);
  ASSERT_GT(port, 0) << run_.description();
  std::string state;
  for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
    if (http_get(port, "/api/state", &state) == 200 && state.find("GetTickCount") != std::string::npos) break;
  }
  EXPECT_NE(state.find(kImports), std::string::npos) << state;
  EXPECT_NE(run_.err().find(kImports), std::string::npos) << run_.description();
  run_.stop(SIGTERM);
}

TEST_F(ImportingModule, InspectListsTheImports) {
  Scratch scratch;
  RunSettings settings;
  settings.working_dir = run_.work();
  const CommandRun text = run_panelhost({"inspect", "Tiny_Gauge.gau"}, scratch, settings);
  EXPECT_NE(text.out.find("Imports"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("KERNEL32.dll: GetTickCount, Sleep"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("USER32.dll: MessageBoxA"), std::string::npos) << text.out;
  const CommandRun json = run_panelhost({"inspect", "Tiny_Gauge.gau", "--json"}, scratch, settings);
  const auto parsed = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.out;
  const nlohmann::json expected = nlohmann::json::parse(
      R"([{"dll":"KERNEL32.dll","functions":["GetTickCount","Sleep"]},{"dll":"USER32.dll","functions":["MessageBoxA"]}])");
  EXPECT_EQ(parsed.value("imports", nlohmann::json()), expected) << json.out;
}

}  // namespace
}  // namespace pp::test
