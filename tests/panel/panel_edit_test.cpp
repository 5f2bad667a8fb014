// Editing panel.cfg files as panel designers and their editors write them: what is not edited
// stays byte for byte, and each edit changes exactly the lines it should.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/panel/panel_edit.h"

namespace pp::panel {
namespace {

// The file's lines with their ends, as a diff shows them.
std::vector<std::string> lines_of(const std::string& bytes) {
  // Cuts the bytes into lines that keep their ends, so joining the result gives the input back.
  // "a\r\nb" becomes "a\r\n" and "b", and empty input gives an empty list.
  std::vector<std::string> out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    // The two checks run in this order so that "\r\n" counts as one end while a lone "\r" or a
    // lone "\n" also ends a line. The corpus contains all three.
    if (end < bytes.size() && bytes[end] == '\r') ++end;
    if (end < bytes.size() && bytes[end] == '\n') ++end;
    out.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return out;
}

// Parses bytes that a test expects to be valid. ADD_FAILURE only records the message and lets the
// code run on, and without a parsed value there is nothing to return, so a parse error aborts the
// whole test program.
PanelEdit edit_of(const std::string& bytes) {
  auto edit = PanelEdit::parse(bytes, "panel.cfg");
  if (!edit) {
    ADD_FAILURE() << edit.error().message << "\nin:\n" << bytes;
    std::abort();
  }
  return std::move(edit).value();
}

// Files written the ways people and their editors write them.
struct Written {
  const char* name;
  std::string bytes;
};

// Every entry needs a first window with at least one gauge, because the test of line ends and
// encoding edits windows.at(0).gauges.at(0) in each file. In the Windows-1252 entry the literal is
// split after \xE9 because a hex escape takes in every hex digit that follows, and the next
// letter, c, is one.
std::vector<Written> corpus() {
  return {
      {"simulator style, CRLF",
       "[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=Radio Stack\r\n\r\n[Window00]\r\nfile=panel.bmp\r\n"
       "size_mm=640,480\r\nposition=7\r\nvisible=1\r\nident=MAIN_PANEL\r\n\r\n"
       "gauge00=SARN.RPM!sarn.rpm, 420, 210, 150\r\ngauge01=Lumo_AP_Ind!Lumo_AP_Ind, 20, 20\r\n\r\n"
       "[Window01]\r\nsize_mm=200,100\r\ngauge00=radio, 0, 0, 200, 100\r\n\r\n[Default View]\r\nX=0\r\n"},
      {"hand written, LF, comments and odd spacing",
       "// my panel\n; made by hand\n\n[window titles]\nwindow00 = Main\n\n[WINDOW00]\n  FILE = Panel.BMP  ; the "
       "background\nSize_MM = 640 , 480\n// engine row\nGauge00 = SARN.RPM!sarn.rpm ,420,210 , 150 // rpm\n"
       "\tGauge01 =\tSarn.Oil!sarn.oil,\t500,\t210\nGAUGE02=QUEN.Fuel.Qty!quen.fuel.quantity,600,210,,,left tank\n"
       "unknown_key = kept\n\n[Vcockpit01]\nsomething=else\n"},
      {"BOM, no trailing newline, older one-name form",
       "\xEF\xBB\xBF[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=100\r\ngauge00=foo,1,2\r\ngauge01=bar,3,4,5"},
      {"Windows-1252 title, lone CRs and a DOS end mark",
       "[Window Titles]\rWindow00=Tableau de bord pr\xE9" "c\xE9" "dent\r[Window00]\rgauge00=a!b, 1, 2\r\x1A junk"},
      {"no title section, mixed line ends, gauges out of order",
       "[Window00]\nsize_mm=300,200\r\ngauge01=b!b, 10, 10\ngauge00=a!a, 0, 0\r\ngauge02=c!c, 20, 20\n"},
  };
}

TEST(PanelEdit, ReadAndSavedUnchangedGivesTheSameBytes) {
  for (const Written& w : corpus()) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(edit_of(w.bytes).bytes(), w.bytes);
  }
}

TEST(PanelEdit, TheExamplePanelComesBackByteForByte) {
  const std::string path = std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg";
  // Binary mode matters: in text mode some platforms turn "\r\n" into "\n" while reading, and the
  // comparison would no longer be about the bytes on disk.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(edit_of(bytes).bytes(), bytes);
}

// Compares the lines before and after an edit: `changed` maps a line index of the result to its
// text; every other line of the result must be the same line of the original in the same order,
// with `removed` lines of the original left out and `added` lines of the result new.
void expect_lines(const std::string& before, const std::string& after, const std::vector<std::string>& expected) {
  // Compares the complete list, ends included, so a line that is missing, extra, moved or given
  // another end fails just as a wrong number does.
  EXPECT_EQ(lines_of(after), expected) << "before:\n" << before << "\nafter:\n" << after;
}

struct Move {
  const char* line;  // the gauge line as written, LF-ended
  // The four fields are x, y, w and h in that order. An empty one leaves what the line already
  // has, so {430, {}, {}, {}} moves only x.
  GaugeBoxChange change;
  const char* expected;
};

TEST(PanelEdit, AMovedGaugeChangesOnlyTheNumbersOfItsOwnLine) {
  // Covers numbers replaced in place, fields that are present but blank, and fields the line
  // lacks. New fields take the line's own spacing after commas: "foo, 1, 2" gains ", 50" while
  // "a!b,1,2" gains ",5,6". A height on its own is accepted for "1, 2, 100" because a width
  // already stands before it.
  const Move moves[] = {
      {"gauge00=SARN.RPM!sarn.rpm, 420, 210, 150\n", {430, {}, {}, {}}, "gauge00=SARN.RPM!sarn.rpm, 430, 210, 150\n"},
      {"Gauge00 = Lumo_AP_Ind,10,20 // lamp\n", {11, 21, {}, {}}, "Gauge00 = Lumo_AP_Ind,11,21 // lamp\n"},
      {"gauge00=foo, 1, 2\n", {{}, {}, 50, {}}, "gauge00=foo, 1, 2, 50\n"},
      {"gauge00=a!b,1,2\n", {{}, {}, 5, 6}, "gauge00=a!b,1,2,5,6\n"},
      {"gauge00=a!b, 1, 2, 3, 4, some, param\n", {{}, {}, 9, {}}, "gauge00=a!b, 1, 2, 9, 4, some, param\n"},
      {"gauge00=a!b, 1, 2, , , p\n", {{}, {}, 7, 8}, "gauge00=a!b, 1, 2, 7, 8, p\n"},
      {"gauge00=a!b,\t1,\t2\n", {3, {}, {}, {}}, "gauge00=a!b,\t3,\t2\n"},
      {"gauge00=a!b , 1 , 2 ; note, with a comma\n", {{}, 5, {}, {}}, "gauge00=a!b , 1 , 5 ; note, with a comma\n"},
      {"gauge00=a!b, +1, 2\n", {-40, {}, {}, {}}, "gauge00=a!b, -40, 2\n"},
      {"gauge00=a!b, 1, 2, 100\n", {{}, {}, {}, 80}, "gauge00=a!b, 1, 2, 100, 80\n"},
      {"gauge00=a!b, 1, 2,\n", {{}, {}, 30, {}}, "gauge00=a!b, 1, 2, 30\n"},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.line);
    // The gauge line sits between other sections, so an edit that spills over its line end or
    // touches a neighbour shows up in the comparison.
    const std::string before = std::string("[Window Titles]\nWindow00=Main\n[Window00]\n") + m.line + "[After]\nx=1\n";
    PanelEdit edit = edit_of(before);
    // The second call is evaluated only when the first has failed, to fetch the message for the
    // report.
    ASSERT_TRUE(edit.change_gauge(0, 0, m.change)) << edit.change_gauge(0, 0, m.change).error().message;
    expect_lines(before, edit.bytes(), {"[Window Titles]\n", "Window00=Main\n", "[Window00]\n", m.expected, "[After]\n", "x=1\n"});
  }
}

TEST(PanelEdit, EditsKeepLineEndsByteOrderMarkEncodingAndTheEndMark) {
  const std::vector<Written> files = corpus();
  for (const Written& w : files) {
    SCOPED_TRACE(w.name);
    PanelEdit edit = edit_of(w.bytes);
    const GaugeLine first = edit.config().windows.at(0).gauges.at(0);  // a copy: an edit reads the text again
    // Gauges are addressed by the number in their key, not by their position in the list, hence
    // first.number. Only x is given, so one line should change: in the first corpus file 420
    // becomes 421.
    ASSERT_TRUE(edit.change_gauge(0, first.number, {first.x + 1, {}, {}, {}}));
    const std::vector<std::string> a = lines_of(w.bytes), b = lines_of(edit.bytes());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      if (static_cast<int>(i) + 1 == first.line) {
        EXPECT_NE(a[i], b[i]);
        // The same end, and the same bytes up to the number.
        EXPECT_EQ(a[i].substr(a[i].find_last_not_of("\r\n") + 1), b[i].substr(b[i].find_last_not_of("\r\n") + 1));
      } else {
        EXPECT_EQ(a[i], b[i]) << "line " << i + 1;
      }
    }
    // Reads the configuration again after the edit, which shows that it follows the new text and
    // not just that the bytes changed.
    EXPECT_EQ(edit.config().windows.at(0).gauges.at(0).x, first.x + 1);
  }
}

TEST(PanelEdit, RemovingRenumbersWithoutGapsAndKeepsEachCommentWithItsLine) {
  const std::string before =
      "[Window00]\r\n"
      "// the row\r\n"
      "gauge00=a!a, 0, 0 ; first\r\n"
      "gauge01=b!b, 1, 1 ; second\r\n"
      "// about c\r\n"
      "Gauge02 = c!c, 2, 2 ; third\r\n"
      "gauge03=d!d, 3, 3\r\n";
  PanelEdit edit = edit_of(before);
  // Taking out gauge01 moves the later numbers down by one: Gauge02 becomes Gauge01 and keeps its
  // capital, gauge03 becomes gauge02. The note "; second" goes with its line, while "// about c"
  // is a line of its own and stays above the gauge it describes.
  ASSERT_TRUE(edit.remove_gauge(0, 1));
  expect_lines(before, edit.bytes(),
               {"[Window00]\r\n", "// the row\r\n", "gauge00=a!a, 0, 0 ; first\r\n", "// about c\r\n",
                "Gauge01 = c!c, 2, 2 ; third\r\n", "gauge02=d!d, 3, 3\r\n"});
  ASSERT_EQ(edit.config().windows[0].gauges.size(), 3u);
  EXPECT_EQ(edit.config().windows[0].gauges[2].module, "d");

  // The last line of a file without a final line end: the new last line goes without one too.
  PanelEdit last = edit_of("[Window00]\nsize_mm=10\ngauge00=a!a, 0, 0\ngauge01=b!b, 1, 1");
  ASSERT_TRUE(last.remove_gauge(0, 1));
  EXPECT_EQ(last.bytes(), "[Window00]\nsize_mm=10\ngauge00=a!a, 0, 0");
}

TEST(PanelEdit, AnAddedGaugeIsWrittenAsTheWindowsOtherGaugeLines) {
  const std::string before =
      "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=640,480\r\n"
      "  Gauge00 = a!a,0,0,10\r\n  Gauge01 = b!b,1,1\r\n\r\n// the next window\r\n[Window01]\r\n";
  PanelEdit edit = edit_of(before);
  // The new line takes its indent, capital, " = ", bare commas and "\r\n" from the window's
  // existing gauge lines. It gets the next free number, 02, and goes right after the last gauge,
  // ahead of the blank line and the comment that belong to the next window.
  ASSERT_TRUE(edit.add_gauge(0, {"SARN.RPM", "sarn.rpm", 5, 6, 150, {}, ""}));
  expect_lines(before, edit.bytes(),
               {"[Window Titles]\r\n", "Window00=Main\r\n", "\r\n", "[Window00]\r\n", "size_mm=640,480\r\n",
                "  Gauge00 = a!a,0,0,10\r\n", "  Gauge01 = b!b,1,1\r\n", "  Gauge02 = SARN.RPM!sarn.rpm,5,6,150\r\n",
                "\r\n", "// the next window\r\n", "[Window01]\r\n"});
  EXPECT_EQ(edit.config().windows[0].gauges.back().gauge, "sarn.rpm");

  // A parameter without a size keeps the size fields, empty; the one-name form has no '!'.
  ASSERT_TRUE(edit.add_gauge(0, {"QUEN.Fuel.Qty", "quen.fuel.quantity", 1, 2, {}, {}, "left, tank"}));
  ASSERT_TRUE(edit.add_gauge(0, {"oldgauge", "", 3, 4, 20, 30, ""}));
  const std::vector<std::string> lines = lines_of(edit.bytes());
  // The gauge added first is at index 7, so these two follow at 8 and 9.
  EXPECT_EQ(lines[8], "  Gauge03 = QUEN.Fuel.Qty!quen.fuel.quantity,1,2,,,left, tank\r\n");
  EXPECT_EQ(lines[9], "  Gauge04 = oldgauge,3,4,20,30\r\n");
  EXPECT_EQ(edit.config().windows[0].gauges[3].parameter, "left, tank");

  // A window without gauges takes the simulator's own form after its last key, and a file
  // without a final line end keeps going without.
  PanelEdit empty = edit_of("[Window00]\nsize_mm=100,100\nfile=p.bmp");
  // The old last line has no end, so one has to be put in before the new line, and the new last
  // line is then left without one.
  ASSERT_TRUE(empty.add_gauge(0, {"m", "g", 1, 2, {}, {}, ""}));
  EXPECT_EQ(empty.bytes(), "[Window00]\nsize_mm=100,100\nfile=p.bmp\ngauge00=m!g, 1, 2");
}

TEST(PanelEdit, ReorderingRenumbersAndMovesLinesThatStoodInOrder) {
  const std::string in_order = "[Window00]\ngauge00=a!a, 0, 0 ; A\n// between\ngauge01=b!b, 1, 1\ngauge02=c!c, 2, 2\n";
  PanelEdit edit = edit_of(in_order);
  // The arguments are window, from and to. Gauge lines trade places among the positions gauge
  // lines already hold, so "// between" stays after the first of them, while "; A" travels with
  // its gauge.
  ASSERT_TRUE(edit.reorder_gauge(0, 0, 2));  // a drawn last
  expect_lines(in_order, edit.bytes(),
               {"[Window00]\n", "gauge00=b!b, 1, 1\n", "// between\n", "gauge01=c!c, 2, 2\n", "gauge02=a!a, 0, 0 ; A\n"});
  ASSERT_TRUE(edit.reorder_gauge(0, 2, 0));  // and back
  EXPECT_EQ(edit.bytes(), in_order);

  // Lines written out of number order stay where they are; only the numbers change.
  const std::string mixed = "[Window00]\ngauge01=b!b, 1, 1\ngauge00=a!a, 0, 0\ngauge02=c!c, 2, 2\n";
  PanelEdit other = edit_of(mixed);
  // Moving c from 2 to 0 pushes a from 0 to 1 and b from 1 to 2. The configuration lists gauges by
  // number and not by place in the file, which is why the modules read "cab" below.
  ASSERT_TRUE(other.reorder_gauge(0, 2, 0));
  expect_lines(mixed, other.bytes(), {"[Window00]\n", "gauge02=b!b, 1, 1\n", "gauge01=a!a, 0, 0\n", "gauge00=c!c, 2, 2\n"});
  const auto& gauges = other.config().windows[0].gauges;
  EXPECT_EQ(gauges[0].module + gauges[1].module + gauges[2].module, "cab");
}

TEST(PanelEdit, AWindowsSizeAndBackgroundChangeInPlaceOrAreAdded) {
  const std::string before = "[Window00]\r\nSIZE_MM = 640 , 480 ; design size\r\n  File = old.bmp\r\ngauge00=a!a,0,0\r\n";
  PanelEdit edit = edit_of(before);
  // Only the digits are replaced: the spaces around the comma, the key's capitals and the trailing
  // comment stay.
  ASSERT_TRUE(edit.set_size_mm(0, 800, 600));
  ASSERT_TRUE(edit.set_background(0, "art\\new panel.bmp"));
  expect_lines(before, edit.bytes(),
               {"[Window00]\r\n", "SIZE_MM = 800 , 600 ; design size\r\n", "  File = art\\new panel.bmp\r\n",
                "gauge00=a!a,0,0\r\n"});
  // An empty height here removes the height, unlike change_gauge, where an empty field means leave
  // it alone.
  ASSERT_TRUE(edit.set_size_mm(0, 1024, {}));
  EXPECT_EQ(edit.config().windows[0].size_mm_width, 1024);
  EXPECT_FALSE(edit.config().windows[0].size_mm_height);

  const std::string bare = "[Window00]\ngauge00=a!a,0,0\n";
  PanelEdit added = edit_of(bare);
  ASSERT_TRUE(added.set_size_mm(0, 300, 200));
  ASSERT_TRUE(added.set_background(0, "p.bmp"));
  // The file line ends up above size_mm although it was added second, and both go ahead of the
  // gauges.
  expect_lines(bare, added.bytes(), {"[Window00]\n", "file=p.bmp\n", "size_mm=300,200\n", "gauge00=a!a,0,0\n"});
}

TEST(PanelEdit, ARefusedEditNamesWhatIsWrongAndChangesNothing) {
  const std::string before = "[Window00]\ngauge00=a!a, 0, 0\n";
  struct Refused {
    const char* what;
    std::function<Status(PanelEdit&)> edit;
    // Text that must occur somewhere in the error message, so the wording around it can change
    // without breaking the test.
    const char* names;
  };
  // Several of these would otherwise alter the meaning of the file: ";" starts a comment, a line
  // break could open a new section, a comma in a module would shift the fields after it, and a
  // height without a width would be read as the width.
  const Refused cases[] = {
      {"no such window", [](PanelEdit& e) { return e.change_gauge(3, 0, {1, {}, {}, {}}); }, "window 3"},
      {"no such gauge", [](PanelEdit& e) { return e.change_gauge(0, 7, {1, {}, {}, {}}); }, "gauge07"},
      {"zero width", [](PanelEdit& e) { return e.change_gauge(0, 0, {{}, {}, 0, {}}); }, "w 0"},
      {"far off", [](PanelEdit& e) { return e.change_gauge(0, 0, {2000000, {}, {}, {}}); }, "x 2000000"},
      {"height alone", [](PanelEdit& e) { return e.change_gauge(0, 0, {{}, {}, {}, 5}); }, "h needs w"},
      {"comment in a name", [](PanelEdit& e) { return e.add_gauge(0, {"a;b", "g", 0, 0, {}, {}, ""}); }, "module"},
      {"line break in a gauge", [](PanelEdit& e) { return e.add_gauge(0, {"a", "g\n[Window01]", 0, 0, {}, {}, ""}); }, "gauge"},
      {"comma in a module", [](PanelEdit& e) { return e.add_gauge(0, {"a,b", "g", 0, 0, {}, {}, ""}); }, "module"},
      {"parameter without gauge", [](PanelEdit& e) { return e.add_gauge(0, {"a", "", 0, 0, {}, {}, "p"}); }, "param"},
      {"remove missing", [](PanelEdit& e) { return e.remove_gauge(0, 1); }, "gauge01"},
      {"reorder beyond", [](PanelEdit& e) { return e.reorder_gauge(0, 0, 5); }, "to 5"},
      {"background outside", [](PanelEdit& e) { return e.set_background(0, "..\\..\\secret.bmp"); }, "leaves"},
      {"background absolute", [](PanelEdit& e) { return e.set_background(0, "/etc/passwd"); }, "not a name relative"},
      {"size zero", [](PanelEdit& e) { return e.set_size_mm(0, 0, {}); }, "size_mm width 0"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh parse, so the unchanged bytes checked at the end depend on
    // that one refused edit alone.
    PanelEdit edit = edit_of(before);
    const Status s = c.edit(edit);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find(c.names), std::string::npos) << s.error().message;
    EXPECT_EQ(edit.bytes(), before);
  }
}

}  // namespace
}  // namespace pp::panel
