// What the page is sent: a scene's changes from frame to frame, state patches that turn the state
// before into the state now, and event streams with bounded slots that a page which does not keep
// up loses.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/serve/fake_driver.h"
#include "tools/serve/event_stream.h"
#include "tools/serve/scene_stream.h"

namespace pp {
namespace {

using nlohmann::json;

// A gauge of two steps, an image at index 0 and a needle at index 1. Only the needle's angle and
// the stopped flag vary, so two dials with the same arguments give the same JSON.
PlacedScene dial(double angle, bool stopped = false) {
  PlacedScene g{3, "dial.gau", "dial", {10, 20, 95, 95}, {190, 190, {}}, stopped};
  // 0x1000 is the 4096 that the expected texts below show for this step.
  g.scene.steps.push_back({DrawStep::kImage, 0x1000, 0, 0, 0});
  DrawStep needle{DrawStep::kNeedle, 0x1001, 1, 95, 95, angle, 4, 60};
  g.scene.steps.push_back(needle);
  return g;
}

TEST(SceneStream, SendsOnlyTheAnglesOfNeedlesThatTurned) {
  struct Case {
    const char* what;
    PlacedScene before, now;
    std::string expected;  // the changes of the one gauge
  };
  PlacedScene moved = dial(10);
  // Changes a step in something other than a needle's angle, so the step has to be sent whole.
  moved.scene.steps[0].x = 1.5;
  PlacedScene fewer = dial(10);
  fewer.scene.steps.pop_back();
  // A change reads as gauge index, then step index, then what is new. Turning from 10 to 12.345
  // gives [[0,[[1,12.35]]]]: gauge 0, step 1, the angle to two decimals. 10.001 rounds to the same
  // 10 as before, so nothing is sent. A different number of steps or another stopped flag sends
  // the gauge as a whole object.
  const Case cases[] = {
      {"the same", dial(10), dial(10), "[]"},
      {"turned by less than can be seen", dial(10), dial(10.001), "[]"},
      {"turned", dial(10), dial(12.345), "[[0,[[1,12.35]]]]"},
      {"an image moved", dial(10), moved, "[[0,[[0,[0,4096,1.5,0.0]]]]]"},
      {"a step fewer: the gauge whole", dial(10), fewer, "[[0,{\"box\":[10,20,95,95],\"size\":[190,190],"
                                                        "\"steps\":[[0,4096,0.0,0.0]],\"stopped\":false}]]"},
      {"stopped: the gauge whole", dial(10), dial(10, true), ""},
  };
  for (const Case& c : cases) {
    auto changes = gauge_changes({gauge_json(c.before)}, {gauge_json(c.now)});
    // Fatal, because the result is dereferenced on the next line.
    ASSERT_TRUE(changes) << c.what;
    // The text is compared, so the rounding and the form of the numbers count as well. The stopped
    // row has no text of its own and is checked against the gauge's full JSON instead.
    if (!c.expected.empty()) EXPECT_EQ(changes->dump(), c.expected) << c.what;
    else EXPECT_EQ((*changes)[0][1], gauge_json(c.now)) << c.what;
  }
  EXPECT_FALSE(gauge_changes({}, {gauge_json(dial(0))})) << "another number of gauges: the scene whole";
}

TEST(JsonPatch, TurnsTheValueBeforeIntoTheValueNow) {
  struct Case {
    const char* what;
    const char* before;
    const char* now;
  };
  // The log comparison after the loop picks its row by position, as cases[4], so a row put in
  // above it has to move that index too.
  const Case cases[] = {
      {"the same", R"({"a": 1})", R"({"a": 1})"},
      {"a key changed", R"({"a": 1, "b": "long text that is not sent again"})", R"({"a": 2, "b": "long text that is not sent again"})"},
      {"a key added and one gone", R"({"a": 1, "b": 2})", R"({"a": 1, "c": 3})"},
      {"one reading of many", R"({"r": [{"name": "rpm", "value": 1}, {"name": "mp", "value": 2}]})",
       R"({"r": [{"name": "rpm", "value": 1}, {"name": "mp", "value": 2.5}]})"},
      {"a log that lost its first line and took one",
       R"({"log": ["#1 one", "#2 two", "#3 three", "#4 four", "#5 five"]})",
       R"({"log": ["#2 two", "#3 three", "#4 four", "#5 five", "#6 six"]})"},
      {"a log whose last line counts again", R"(["#1 a", "#2-9 b × 8"])", R"(["#1 a", "#2-10 b × 9"])"},
      {"an array cut", "[1, 2, 3, 4]", "[1, 2]"},
      {"an array grown from nothing", "[]", "[1, 2]"},
      {"a value of another kind", R"({"a": [1]})", R"({"a": {"b": 1}})"},
      {"null and back", "null", "[1]"},
  };
  for (const Case& c : cases) {
    const json before = json::parse(c.before), now = json::parse(c.now);
    const json patch = json_patch(before, now);
    // The patch is judged by its effect: applied to the old value it must give the new one,
    // whatever form it took.
    EXPECT_EQ(apply_json_patch(before, patch), now) << c.what << ": " << patch.dump();
    // Equal values give a null patch, so a caller can tell that there is nothing to send.
    if (before == now) EXPECT_TRUE(patch.is_null()) << c.what;
    // {"=": value} is the patch that replaces everything, which makes it the upper bound: a patch
    // built from parts must not be longer than that.
    const size_t whole = json{{"=", now}}.dump().size();
    if (before != now) EXPECT_LE(patch.dump().size(), whole) << c.what << ": never longer than the value";
  }
  const json log_before = json::parse(cases[4].before), log_now = json::parse(cases[4].now);
  // Dropping 1 from the front leaves four lines at indexes 0 to 3, then index 4 is set to "#6 six"
  // and the length is 5. Compared index by index, all five lines would differ.
  EXPECT_EQ(json_patch(log_before, log_now).dump(),
            R"({"{":{"log":{"[":[[4,{"=":"#6 six"}]],"drop":1,"length":5}}})") << "the log's shift is one drop";
}

// A socket pair over loopback TCP: the server's end, whose queue the streams look at, and a
// client's with a small receive buffer, which takes in only what the test reads.
struct Connection {
  int server = -1, client = -1;
  Connection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname
    // then reads it back for the client to connect to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, so the small buffer already limits the window the client offers when
    // the connection is made.
    const int small = 4096;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), size);
    // One thread can do both ends, because the listening socket's backlog completes the connection
    // before accept is called.
    server = ::accept(listener, nullptr, nullptr);
    // Room to queue what the test writes: a full queue would end the stream by its write failing.
    const int large = 1 << 20;
    ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
    ::close(listener);
  }
  ~Connection() {
    ::close(server);
    ::close(client);
  }
  // Writes as the server does: waiting while the queue is full, for a while.
  EventStreams::Write writer() const {
    // Copies the descriptor, not the Connection, so the writer works only while the Connection
    // that made it is alive.
    return [fd = server](std::string_view bytes) {
      while (!bytes.empty()) {
        pollfd p{fd, POLLOUT, 0};
        // Two seconds without room, or a poll error, counts as a failed write.
        if (::poll(&p, 1, 2000) <= 0) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE would end
        // the whole test program.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN only means the queue filled up after poll looked, so the loop waits again. A
        // partial send is handled the same way, with the sent bytes cut off the front.
        if (n < 0 && errno != EAGAIN) return false;
        if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
      }
      return true;
    };
  }
  // Takes in all that has arrived and stops without blocking once nothing is waiting.
  void drain() const {
    char buffer[65536];
    while (::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {}
  }
};

class EventStreamsTest : public ::testing::Test {
 protected:
  // Started paused, so that the tests bring about the changes themselves and the heartbeat test
  // can count on nothing happening.
  void SetUp() override { ASSERT_TRUE(panel.start(/*paused=*/true)); }
  LivePanel panel{std::make_unique<FakeDriver>(), "panel.cfg", 18};
};

TEST_F(EventStreamsTest, APageThatTakesNothingInLosesItsSlotAndAnotherGetsIt) {
  StreamLimits limits{.slots = 2, .behind = std::chrono::milliseconds(300), .heartbeat = std::chrono::milliseconds(10)};
  EventStreams streams(panel, limits);
  Connection reader, stuck, late;
  auto reading = streams.open(reader.server);
  auto not_reading = streams.open(stuck.server);
  ASSERT_TRUE(reading && not_reading);
  // Neither page is behind yet, so there is no slot to take back and the third page is turned
  // away.
  EXPECT_FALSE(streams.open(late.server)) << "every slot taken by pages that keep up";

  // Frames keep coming, slower than the queues fill; one page takes them in, the other never does.
  bool stuck_ended = false;
  // A limit for the whole loop, so a stream that never ends fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stuck_ended && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 1));
    // The page that reads must stay served throughout, although it shares the panel and the limits
    // with the one that does not.
    ASSERT_TRUE(streams.pump(*reading, reader.writer()));
    reader.drain();
    stuck_ended = !streams.pump(*not_reading, stuck.writer());
  }
  ASSERT_TRUE(stuck_ended) << "the page that took nothing in kept its slot";
  EXPECT_EQ(streams.dropped(), 1u) << "ended for being behind, before its queue was full";
  streams.close(not_reading);
  EXPECT_TRUE(streams.open(late.server)) << "its slot is free for another page";
}

TEST_F(EventStreamsTest, WhenEverySlotIsTakenAPageBehindGivesUpItsSlot) {
  // With 60 seconds allowed, being behind cannot end the stream by itself within this test. Only
  // another page asking for the single slot can.
  StreamLimits limits{.slots = 1, .behind = std::chrono::seconds(60), .heartbeat = std::chrono::milliseconds(10)};
  EventStreams streams(panel, limits);
  Connection stuck, late;
  auto not_reading = streams.open(stuck.server);
  ASSERT_TRUE(not_reading);
  // Written until its queues are full, the bytes waiting for more than a second.
  const auto unless_full = [fd = stuck.server](std::string_view bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
  };
  // The changing x makes each press differ from the one before, staying between 0 and 63.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(panel.mouse(MouseAction::kPress, i % 64, 2));
    if (!streams.pump(*not_reading, unless_full)) break;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto taken = streams.open(late.server);
  EXPECT_TRUE(taken) << "the page behind made room";
  // The old page was not told when its slot was taken; it finds out at its next pump.
  EXPECT_FALSE(streams.pump(*not_reading, stuck.writer())) << "its stream ends";
  // Only the newcomer counts, even though the old slot was never closed by its holder.
  EXPECT_EQ(streams.open_count(), 1);
}

TEST_F(EventStreamsTest, SaysAHeartbeatWhenNothingHappens) {
  EventStreams streams(panel, {.slots = 4, .behind = std::chrono::seconds(5), .heartbeat = std::chrono::milliseconds(10)});
  // There is no socket behind this slot; the write function takes everything, so the page never
  // falls behind.
  auto slot = streams.open(-1);
  std::string written;
  // assign replaces the text, so written holds only the latest write, and the comma makes the
  // function return true.
  const auto keep = [&](std::string_view bytes) { return written.assign(bytes), true; };
  ASSERT_TRUE(streams.pump(*slot, keep));
  EXPECT_NE(written.find("event: frame\n"), std::string::npos);
  EXPECT_NE(written.find("event: state\n"), std::string::npos);
  // Waiting 20 milliseconds outlasts the 10 of the heartbeat, so one is due before the pump
  // returns.
  ASSERT_TRUE(streams.pump(*slot, keep, std::chrono::milliseconds(20)));
  // 18 is the length of the compared text: 12 for the event line with its newline and 6 for "data:
  // ".
  EXPECT_EQ(written.substr(0, 18), "event: beat\ndata: ") << written;
  EXPECT_LT(written.size(), 64u) << written;
}

}  // namespace
}  // namespace pp
