// The window worker's protocol: every command, and an answer with every field, read back as what
// was written, through the same conversion both ends of the pipe use.
#include "tools/standin/worker_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pp {
namespace {

using nlohmann::json;

// Writes the command to JSON, makes that one text line with worker_line, parses the line and
// converts it back, so a value has to survive both conversions and the text between them. Both
// parse and get throw on bad input, which fails the calling test.
WorkerCommand through_the_pipe(const WorkerCommand& command) {
  return json::parse(worker_line(json(command))).get<WorkerCommand>();
}

TEST(WorkerProtocol, EveryCommandReadsBackAsItWasSent) {
  // Values sit at the edges of their fields: the longest step allowed, the smallest and largest
  // int, the largest 32-bit event and failure key. The quoted name holds a newline, which must
  // leave escaped because a command is a single line. The empty batch has to come back as a batch
  // with no commands.
  const std::vector<WorkerCommand> commands = {
      worker::Step{1.0 / 18},
      worker::Step{0.05, 17},
      worker::Step{0, kMaxWorkerFrames},
      worker::Run{0.25},
      worker::Advance{3600},
      worker::Mouse{MouseAction::kPress, 10, -3},
      worker::Mouse{MouseAction::kMove, 0, 2147483647},
      worker::Mouse{MouseAction::kRelease, 0, 0},
      worker::Mouse{MouseAction::kClick, 47, 19},
      worker::Mouse{MouseAction::kGrab, -2147483647 - 1, 5},
      worker::Hover{12, 13},
      worker::Set{"fuel_c", 12.5},
      worker::Set{"caf\xc3\xa9 \"quoted\"\n", -0.0},
      worker::Setting{"0x10035=1"},
      worker::Key{{0x101ed, -7}},
      worker::Key{{0xffffffffu, 2147483647}},
      worker::Failure{3, true},
      worker::Failure{0xffffffffu, false},
      worker::Batch{{worker::Set{"throttle", 0.5}, worker::Advance{0.1}, worker::Step{0}}},
      worker::Batch{{worker::Mouse{MouseAction::kRelease, 0, 0}, worker::Key{{0x10035, 0}}, worker::Hover{3, 4}}},
      worker::Batch{},
  };
  for (const WorkerCommand& command : commands) {
    const WorkerCommand back = through_the_pipe(command);
    EXPECT_EQ(back, command) << worker_line(json(command));
    // worker_op gives C strings, so the text is compared and not the pointers.
    EXPECT_STREQ(worker_op(back), worker_op(command));
  }
}

TEST(WorkerProtocol, AnAnswerWithEveryFieldReadsBackAsItWasSent) {
  WorkerAnswer full;
  // The largest 64-bit number; passing through a double on the way would change it.
  full.seq = 18446744073709551615ull;
  full.title = "Main panel";
  // The second reading leaves its last fields at their defaults, which must come back as well as
  // the ones set.
  full.readings = std::vector<WindowReading>{{"rpm", "rpm", "engine speed", 2400, 0, 3500, 10, true},
                                             {"gear_position", "%", "", 100}};
  full.failures = std::vector<WindowFailure>{{3, "Electrical system", true}};
  full.gauges = std::vector<RunningGauge>{{"Tachometer", "dist/tachometer.gau", 10, 20, 150, 150, 300, 300, true, 7}};
  full.problems = std::vector<WindowNote>{{panel::Severity::Problem, 9, "gauge03: a number that is not one"},
                                          {panel::Severity::Problem, 0, "FlightGear does not answer"}};
  full.warnings = std::vector<WindowNote>{{panel::Severity::Warning, 12, "the gauge lies wholly off the background"}};
  full.key_events = {{0x101ed, 0}, {0x10035, -1}};
  full.calls = {"Tachometer: LookupVar(var 154)"};
  full.mice = {WindowMouse{"Carb heat", 2, true, 1}, WindowMouse{"Tachometer", 0}, WindowMouse{}, {"Gear", 1, true, -3}};
  full.hover = WindowHover{"Carb heat", 2, "up", "Carb heat", 0x42};
  // 4294967295 is the largest index a value may carry; the next number up is refused in the test
  // below. -1e-300 would become zero if it were narrowed to a float.
  full.values = {{0, 2401.5}, {4294967295u, -1e-300}};
  full.scene_bytes = 123456;
  full.scene_changes = true;

  WorkerAnswer refused;
  refused.seq = 4;
  refused.error = "no gauge of this panel has failure 9";
  // Copies the sequence number and error set above, then adds a place in the batch and a mouse
  // outcome, so a refusal must keep what is told beside it.
  WorkerAnswer refused_in_batch = refused;
  refused_in_batch.refused = 4095;
  refused_in_batch.mice = {WindowMouse{"Tachometer", 0}};

  WorkerAnswer bare;  // a mouse that missed every area still says so
  bare.mice = {WindowMouse{}};
  bare.hover = WindowHover{};

  // The default answer goes last: fields nobody set must come back unset.
  for (const WorkerAnswer& answer : {full, refused, refused_in_batch, bare, WorkerAnswer{}}) {
    const std::string line = worker_line(json(answer));
    EXPECT_EQ(json::parse(line).get<WorkerAnswer>(), answer) << line;
  }
}

TEST(WorkerProtocol, RefusesReadingValuesOutOfForm) {
  // The JSON library's plain number conversion would wrap -1 and 4294967296 and cut 1.5 to 1
  // without an error, so refusing these indexes takes a check of its own.
  const char* lines[] = {
      R"({"seq":1,"ok":true,"values":[[-1,2.0]]})",
      R"({"seq":1,"ok":true,"values":[[1.5,2.0]]})",
      R"({"seq":1,"ok":true,"values":[[4294967296,2.0]]})",
      R"({"seq":1,"ok":true,"values":[[1]]})",
      R"({"seq":1,"ok":true,"values":[[1,null]]})",
      R"({"seq":1,"ok":true,"values":{"rpm":2400}})",
      R"({"seq":1,"ok":true,"scene":4,"scene_changes":1})",
  };
  for (const char* line : lines) {
    // json::exception also covers parse errors, so each line must stay valid JSON for the throw to
    // come from the conversion.
    EXPECT_THROW((void)json::parse(line).get<WorkerAnswer>(), json::exception) << line;
  }
}

TEST(WorkerProtocol, RefusesCommandsOutOfForm) {
  // 2147483648 is one past the largest int, which the round trip accepts. A batch inside a batch
  // is refused even when empty, so commands nest one level at most.
  const char* lines[] = {
      R"({"seconds":1})",
      R"({"op":"jump"})",
      R"({"op":"step"})",
      R"({"op":"step","seconds":"1"})",
      R"({"op":"step","seconds":1,"frames":0})",
      R"({"op":"step","seconds":1,"frames":2.5})",
      R"({"op":"mouse","action":"doubleclick","x":1,"y":1})",
      R"({"op":"key","event":-1,"value":0})",
      R"({"op":"key","event":1,"value":2147483648})",
      R"({"op":"hover","x":1.5,"y":1})",
      R"({"op":"batch","commands":[{"op":"batch","commands":[]}]})",
      R"({"op":"batch","commands":{"op":"step","seconds":1}})",
  };
  for (const char* line : lines) {
    EXPECT_THROW((void)json::parse(line).get<WorkerCommand>(), json::exception) << line;
  }
  // One frame over the limit; the round trip above sends exactly kMaxWorkerFrames, so the two
  // tests hold the bound from both sides.
  const json too_long = {{"op", "step"}, {"seconds", 1}, {"frames", kMaxWorkerFrames + 1}};
  EXPECT_THROW((void)too_long.get<WorkerCommand>(), json::exception);
  json too_many = {{"op", "batch"}, {"commands", json::array()}};
  // With <= the loop adds kMaxWorkerBatch + 1 commands, one too many; with < it would stop at the
  // bound itself.
  for (size_t i = 0; i <= kMaxWorkerBatch; ++i) too_many["commands"].push_back({{"op", "advance"}, {"seconds", 0}});
  EXPECT_THROW((void)too_many.get<WorkerCommand>(), json::exception);
}

}  // namespace
}  // namespace pp
