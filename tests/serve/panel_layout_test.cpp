// The layout the page edits: requests as the page and scripts send them, undo and redo, and saving
// the file whole with the previous one kept, never over a file changed on disk meanwhile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <fstream>
#include <iterator>

#include "tools/serve/panel_layout.h"
#include "tests/serve/fake_driver.h"

namespace pp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps each \r\n as it is, so comparisons are byte for byte. A file that cannot be
// opened reads as empty, so a missing backup fails its comparison with a text instead of throwing.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes can be read back on the very next line.
void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test its own PanelLayout, opened on a fresh copy of kText in a scratch folder, so no
// edit, undo step or backup carries over from one test to the next.
class PanelLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the name, which is why the folder is emptied before use.
    folder_ = fs::temp_directory_path() / ("panel-layout-test-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    write_all(file(), kText);
    auto opened = PanelLayout::open(file().string(), "");
    // A fatal failure here returns before value() is taken from a failed result, and gtest then
    // skips the test body, so no test runs with a null layout_.
    ASSERT_TRUE(opened) << opened.error().message;
    layout_ = std::move(opened).value();
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path file() const { return folder_ / "panel.cfg"; }

  static constexpr const char* kText =
      "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=640,480\r\n"
      "gauge00=a!a, 10, 20, 100, 100 ; first\r\ngauge01=b!b, 200, 20\r\n";
  fs::path folder_;
  std::unique_ptr<PanelLayout> layout_;
};

TEST_F(PanelLayoutTest, TheLayoutListsWindowsAndGaugesInTheFilesUnits) {
  const json body = layout_->layout().body;
  ASSERT_EQ(body["windows"].size(), 1u);
  const json& w = body["windows"][0];
  EXPECT_EQ(w["index"], 0);
  EXPECT_EQ(w["title"], "Main");
  EXPECT_EQ(w["size_mm"], json({640, 480}));
  // The whole object is compared, so a key added to or dropped from a gauge's listing fails here
  // too. The file's "; first" is a comment and does not show up in "param".
  EXPECT_EQ(w["gauges"][0], json({{"key", "gauge00"}, {"line", 6}, {"module", "a"}, {"gauge", "a"}, {"named", true},
                                  {"x", 10}, {"y", 20}, {"w", 100}, {"h", 100}, {"param", ""}}));
  // gauge01 gives only a position in the file, and the listing says null for its width instead of
  // making up a number.
  EXPECT_TRUE(w["gauges"][1]["w"].is_null());
}

TEST_F(PanelLayoutTest, EachRequestIsAnsweredWithTheNewLayoutOrAMessageNamingTheField) {
  struct Case {
    json request;
    int status;
    const char* says;  // in the error, or empty
  };
  // The rows run in order on one layout, so the good ones build on each other. b moves to x 300,
  // then GAUGE01 (the key's case does not matter) goes to order 0 and becomes gauge00, which makes
  // a gauge01. c is added as gauge02 and removed under that name. The later rows are refused and
  // must leave the text alone, so a new good row changes the final text below.
  const Case cases[] = {
      {{{"window", 0}, {"key", "gauge01"}, {"x", 300}}, 200, ""},
      {{{"window", 0}, {"key", "GAUGE01"}, {"order", 0}}, 200, ""},
      {{{"window", 0}, {"add", {{"module", "c"}, {"gauge", "c"}, {"x", 1}, {"y", 2}}}}, 200, ""},
      {{{"window", 0}, {"remove", "gauge02"}}, 200, ""},
      {{{"window", 0}, {"size_mm", {800, 600}}, {"file", "p.bmp"}}, 200, ""},
      {{{"key", "gauge01"}, {"x", 1}}, 400, "\"window\""},
      {{{"window", 0}, {"key", "gauge1"}, {"x", 1}}, 400, "\"key\""},
      {{{"window", 0}, {"key", "gauge01"}, {"x", 1.5}}, 400, "\"x\""},
      {{{"window", 0}, {"key", "gauge01"}, {"w", 0}}, 400, "w 0"},
      {{{"window", 0}, {"key", "gauge01"}}, 400, "say what changes"},
      {{{"window", 0}, {"key", "gauge01"}, {"colour", 1}}, 400, "\"colour\""},
      {{{"window", 0}, {"add", {{"module", "c"}, {"x", 1}}}}, 400, "\"y\""},
      {{{"window", 0}, {"add", {{"module", "c"}, {"x", 1}, {"y", 1}, {"size", 2}}}}, 400, "\"size\""},
      {{{"window", 0}, {"remove", "gauge09"}}, 400, "gauge09"},
      {{{"window", 2}, {"remove", "gauge00"}}, 400, "window 2"},
      {{{"window", 0}, {"size_mm", "big"}}, 400, "\"size_mm\""},
      {{{"window", 0}, {"remove", "gauge00"}, {"key", "gauge01"}, {"x", 1}}, 400, "say one of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const ApiAnswer answer = layout_->change(c.request);
    // A field's name is looked for with its quotes, so "x" is not found by chance inside another
    // word. value() gives an empty string when there is no error, which fails the search instead
    // of throwing.
    EXPECT_EQ(answer.status, c.status) << answer.body.dump();
    if (c.status == 200) EXPECT_TRUE(answer.body.contains("windows"));
    else EXPECT_NE(answer.body.value("error", "").find(c.says), std::string::npos) << answer.body.dump();
  }
  // The good ones, in order: b moved and drawn first, c added and removed, the window resized.
  const std::string text = layout_->text();
  // Comparing every byte shows that the twelve refused requests left nothing behind, that ";
  // first" moved along with its gauge from gauge00 to gauge01, and that b was still given no size.
  EXPECT_EQ(text,
            "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nfile=p.bmp\r\nsize_mm=800,600\r\n"
            "gauge00=b!b, 300, 20\r\ngauge01=a!a, 10, 20, 100, 100 ; first\r\n");
  EXPECT_EQ(read_all(file()), kText) << "nothing is written before a save";
}

TEST_F(PanelLayoutTest, EveryStepUndoesAndRedoes) {
  ASSERT_EQ(layout_->change({{"window", 0}, {"key", "gauge00"}, {"x", 11}}).status, 200);
  ASSERT_EQ(layout_->change({{"window", 0}, {"remove", "gauge01"}}).status, 200);
  const std::string after = layout_->text();
  EXPECT_EQ(layout_->undo().status, 200);
  EXPECT_EQ(layout_->undo().status, 200);
  // Two undos bring back the exact original bytes, including the comment and line ends, not just
  // the same values.
  EXPECT_EQ(layout_->text(), kText);
  // With no step left, undo answers 400, and redo does the same at the other end of the history.
  EXPECT_EQ(layout_->undo().status, 400);
  EXPECT_EQ(layout_->redo().status, 200);
  // "undo" counts the steps that can still be taken back, which is 2 again once both are redone.
  EXPECT_EQ(layout_->redo().body["undo"], 2);
  EXPECT_EQ(layout_->text(), after);
  EXPECT_EQ(layout_->redo().status, 400);
}

TEST_F(PanelLayoutTest, SavingKeepsThePreviousFileAndRefusesAFileChangedOnDisk) {
  ASSERT_EQ(layout_->change({{"window", 0}, {"key", "gauge01"}, {"y", 40}}).status, 200);
  const ApiAnswer saved = layout_->save();
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  EXPECT_FALSE(saved.body["unsaved"].get<bool>());
  // The backup holds what the file was before this save, so it is the original text without y 40.
  EXPECT_EQ(read_all(file().string() + ".bak"), kText);
  const std::string first_save = read_all(file());
  EXPECT_EQ(first_save, layout_->text());
  EXPECT_NE(first_save.find("gauge01=b!b, 200, 40\r\n"), std::string::npos);

  // Someone else changes the file: the next save leaves it, and its backup, alone.
  ASSERT_EQ(layout_->change({{"window", 0}, {"key", "gauge01"}, {"y", 50}}).status, 200);
  // The file now differs from what the layout last wrote, while the layout itself holds an unsaved
  // change to y 50.
  write_all(file(), first_save + "; edited elsewhere\r\n");
  const ApiAnswer refused = layout_->save();
  EXPECT_EQ(refused.status, 409);
  EXPECT_TRUE(refused.body["conflict"].get<bool>());
  EXPECT_NE(refused.body["error"].get<std::string>().find("changed on disk"), std::string::npos);
  EXPECT_EQ(read_all(file()), first_save + "; edited elsewhere\r\n");
  // A refused save must not touch the backup either. Were it made before the check for a conflict,
  // it would now hold the other editor's text and the original would be lost.
  EXPECT_EQ(read_all(file().string() + ".bak"), kText);

  // Reloading takes the file as it now is; then saving works again.
  const ApiAnswer reloaded = layout_->reload();
  ASSERT_EQ(reloaded.status, 200);
  // 40 is the value from the first save. The change to 50 never reached the disk, so reloading
  // drops it, and the undo history goes with it.
  EXPECT_EQ(reloaded.body["windows"][0]["gauges"][1]["y"], 40);
  EXPECT_EQ(reloaded.body["undo"], 0);
  ASSERT_EQ(layout_->change({{"window", 0}, {"key", "gauge01"}, {"y", 60}}).status, 200);
  ASSERT_EQ(layout_->save().status, 200);
  // The backup is the file as it stood on disk just before the save, with the line added
  // elsewhere, not the layout's own earlier save.
  EXPECT_EQ(read_all(file().string() + ".bak"), first_save + "; edited elsewhere\r\n");
}

TEST_F(PanelLayoutTest, AChangeIsPutOnTheRunningPanelAndItsFailureSaid) {
  int shown = 0;
  layout_->on_change([&]() -> Status {
    ++shown;
    // The first call succeeds and each later one fails, so the two changes below see one outcome
    // each.
    return shown == 1 ? ok_status() : Error{"the window is now 10x10 pixels"};
  });
  ApiAnswer first = layout_->change({{"window", 0}, {"key", "gauge00"}, {"x", 1}});
  EXPECT_TRUE(first.body["applied"].get<bool>());
  ApiAnswer second = layout_->change({{"window", 0}, {"key", "gauge00"}, {"x", 2}});
  EXPECT_FALSE(second.body["applied"].get<bool>());
  EXPECT_NE(second.body["problem"].get<std::string>().find("10x10"), std::string::npos);
  // A request that changes nothing is not a step and opens nothing.
  layout_->change({{"window", 0}, {"key", "gauge00"}, {"x", 2}});
  // This also shows that the second change was kept although showing it failed. Had x gone back to
  // 1, the third request would have been a real change and the callback would have run a third
  // time.
  EXPECT_EQ(shown, 2);
}

// A gauge's picture for the list comes from a window of that gauge alone, opened one at a time (a
// request meanwhile is told to come back), drawn to fit the size asked and kept.
TEST_F(PanelLayoutTest, AGaugesPictureIsDrawnFromAWindowOfItAloneOneAtATimeAndKept) {
  write_all(folder_ / "probe.gau", "the opener below stands in for loading it");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic because the opener counts on the thread of the first request while this thread polls
  // the count.
  std::atomic<int> opened{0};
  std::string text;
  layout_->on_picture([&](const std::string& panel_text) -> Result<std::unique_ptr<PanelWindow>> {
    // Returns before the counter, so the broken gauge at the end neither counts as opened nor
    // waits.
    if (panel_text.find("probe!broken") != std::string::npos) return Error{"the module's install faulted"};
    // Only the first opening records its text and blocks. A second one would return at once and
    // show up as a count of 2 instead of hanging the test.
    if (opened++ == 0) {
      text = panel_text;
      released.wait();
    }
    return std::unique_ptr<PanelWindow>(std::make_unique<FakeDriver>());
  });
  const json query = {{"module", "probe"}, {"gauge", "probe"}, {"size", "96"}};
  // async is asked for by name because a deferred call would not start until get(), and the loop
  // below would then wait forever for the opener.
  std::future<ApiAnswer> first = std::async(std::launch::async, [&] { return layout_->picture(query); });
  while (opened == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const ApiAnswer meanwhile = layout_->picture({{"module", "probe"}, {"gauge", "other"}});
  // Nothing before the release may be an ASSERT. Returning early would destroy the future first,
  // and its destructor waits for a thread that is itself still waiting for the promise.
  EXPECT_EQ(meanwhile.status, 503);
  EXPECT_EQ(meanwhile.headers, (std::vector<std::pair<std::string, std::string>>{{"Retry-After", "1"}}));
  release.set_value();
  const ApiAnswer drawn = first.get();
  ASSERT_EQ(drawn.status, 200) << drawn.body.dump();
  EXPECT_EQ(drawn.content_type, "image/png");
  EXPECT_EQ(drawn.headers, (std::vector<std::pair<std::string, std::string>>{{"X-Gauge-Size", "64 64"}}));
  ASSERT_GT(drawn.bytes.size(), 24u);
  // A PNG starts with 8 bytes of signature, then a 4-byte length and the 4 letters IHDR, so the
  // width is at byte 16 and the height at byte 20, both big-endian.
  const auto be32 = [&](size_t at) {
    // Going through uint8_t first matters where char is signed: a byte 0x89 would otherwise widen
    // to 0xFFFFFF89 and spoil the other three.
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(drawn.bytes[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  };
  EXPECT_EQ(be32(16), 96u) << "64 pixels fitted to 96";
  EXPECT_EQ(be32(20), 96u);
  // text was written on the other thread and is read only after first.get(), which orders the two.
  // The gauge stands alone at 0, 0 in a window made just for it.
  EXPECT_NE(text.find("[Window00]\r\ngauge00=probe!probe, 0, 0"), std::string::npos) << text;

  EXPECT_EQ(layout_->picture(query).bytes, drawn.bytes);
  EXPECT_EQ(opened, 1) << "kept, not drawn again";
  const ApiAnswer broken = layout_->picture({{"module", "probe"}, {"gauge", "broken"}});
  EXPECT_EQ(broken.status, 422);
  EXPECT_EQ(broken.body["error"], "the gauge cannot be drawn: the module's install faulted");
}

}  // namespace
}  // namespace pp

namespace pp {
namespace {

TEST(PanelLayoutWithoutEdit, TheLayoutSaysSoAndEveryChangeIsRefused) {
  // The routes come from a static function, so they answer without any layout being opened.
  for (const ApiRoute& route : PanelLayout::refusing_routes()) {
    SCOPED_TRACE(route.method + " " + route.path);
    // An empty object is enough, since the refusal must not depend on what the request asks for.
    const ApiAnswer answer = route.handler(nlohmann::json::object());
    if (route.method == "GET") {
      // Reading still succeeds, so a page can learn from "editable" that it cannot edit, while the
      // other methods get 403 and a message naming the option to use.
      EXPECT_EQ(answer.status, 200);
      EXPECT_FALSE(answer.body["editable"].get<bool>());
    } else {
      EXPECT_EQ(answer.status, 403);
      EXPECT_NE(answer.body["error"].get<std::string>().find("--edit"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pp
