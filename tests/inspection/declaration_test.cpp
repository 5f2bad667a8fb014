// Inspecting the shipped modules: the tachometer's whole declaration as the file holds it, the
// same facts in the text and in the JSON, and every module in dist/ readable.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "host/base/message.h"
#include "tests/inspection/module_image.h"

namespace pp::test {
namespace {

using inspection::Element;
using inspection::Inspection;
using inspection::Point;

// Reads shipped gauge modules from their files and checks what the inspection reports about them.
// The tachometer is compared with literal values first; its text output is then searched for known
// lines, and its JSON is parsed and compared field by field with the same model. The elevator trim
// adds a mouse list with click areas, which the tachometer lacks. A last test walks the whole
// output folder and asks less of each module: it must be readable, have no problem in its bitmaps
// and work with both printers.
struct Row {
  Point point;
  double value;
};

// The tachometer's needle table as declared.
const Row kRpmTable[] = {{{52, 218}, 0},     {{35, 175}, 500},   {{45, 93}, 1000},   {{109, 40}, 1500},
                         {{188, 36}, 2000},  {{250, 88}, 2500},  {{271, 155}, 3000}, {{244, 225}, 3500}};

TEST(TachometerInspection, ReadsTheWholeDeclarationFromTheFile) {
  ModuleImage module("SARN.RPM.gau");
  const Inspection& in = module.declared();
  ASSERT_EQ(in.gauges.size(), 1u);

  // Linkage and ImportTable, and the exports that name them.
  EXPECT_EQ(in.linkage.module_id, 0x13u);
  // The two routines are only required to be present; their addresses are not pinned.
  EXPECT_NE(in.linkage.module_init, 0u);
  EXPECT_NE(in.linkage.module_deinit, 0u);
  EXPECT_EQ(in.linkage.flags, 0u);
  EXPECT_EQ(in.linkage.priority, 0u);
  EXPECT_EQ(in.linkage.version, 0u);
  // Ties the two structures together: the linkage lists exactly one header, and it is the gauge
  // that was read.
  EXPECT_EQ(in.linkage.gauge_headers, std::vector<uint32_t>{in.gauges[0].address});
  EXPECT_EQ(in.import_table.entries[0][0], 0x0Fu);
  EXPECT_EQ(in.import_table.entries[0][1], 0u);
  EXPECT_EQ(in.import_table.entries[1], (std::array<uint32_t, 2>{0, 0}));
  std::vector<std::string> exported;
  for (const auto& e : in.exports) {
    exported.push_back(e.name);
    // A name other than "Linkage" is held against the import table's address; the comparison of
    // names below rejects an export that is neither of the two.
    EXPECT_EQ(e.rva, e.name == "Linkage" ? in.linkage.rva : in.import_table.rva);
  }
  // Sorting makes the check independent of the order in which the file lists its exports.
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, (std::vector<std::string>{"ImportTable", "Linkage"}));

  // The gauge header.
  const inspection::Gauge& g = in.gauges[0];
  EXPECT_EQ(g.name, "sarn.rpm");
  EXPECT_EQ(g.version, 610u);
  EXPECT_EQ(g.default_width_mm, 983u);
  for (const auto& routine : g.routines) EXPECT_NE(routine.address, 0u) << routine.name;

  // The element tree: the face, and the needle as its only child.
  ASSERT_EQ(g.elements.size(), 2u);
  const Element& face = g.elements[0];
  EXPECT_EQ(face.kind, 0u);
  EXPECT_EQ(face.image, 0x1000u);
  EXPECT_EQ(face.position, (Point{0, 0}));
  EXPECT_EQ(face.draw_flags, 0x4001u);
  EXPECT_EQ(face.failure_list, 0u);
  // The tree is stored as indices into the elements vector and is checked in both directions: the
  // face lists child 1, and element 1 names parent 0.
  EXPECT_EQ(face.children, std::vector<int>{1});
  EXPECT_EQ(face.gauge, g.address);

  const Element& needle = g.elements[1];
  EXPECT_EQ(needle.parent, 0);
  EXPECT_EQ(needle.kind, 1u);
  EXPECT_EQ(needle.image, 0x2000u);
  // This is the pivot's place on the face, while the image offset is the same pivot inside the
  // needle's own bitmap, so the two points coincide when the needle is drawn.
  EXPECT_EQ(needle.position, (Point{150, 150}));
  EXPECT_EQ(needle.image_offset, (Point{10, 10}));
  EXPECT_EQ(needle.draw_flags, 0x4003u);
  EXPECT_EQ(needle.child_list, 0u);
  EXPECT_EQ(needle.failure_list, 0u);
  // Must stop the test on failure, since the lines below dereference the optional.
  ASSERT_TRUE(needle.needle.has_value());
  EXPECT_EQ(needle.needle->source.token, 135u);
  EXPECT_NE(needle.needle->callback, 0u);
  EXPECT_EQ(needle.needle->second_point, (Point{129, 16}));
  EXPECT_EQ(needle.needle->rate_limit, 6u);
  EXPECT_EQ(needle.needle->table_rows, 8u);
  // table_rows is the count the module declares and table.size() the rows actually read, so both
  // are checked. The size must match before the loop indexes by row.
  ASSERT_EQ(needle.needle->table.size(), std::size(kRpmTable));
  for (size_t i = 0; i < std::size(kRpmTable); ++i) {
    EXPECT_EQ(needle.needle->table[i].point, kRpmTable[i].point) << "row " << i;
    EXPECT_EQ(needle.needle->table[i].value, kRpmTable[i].value) << "row " << i;
  }

  // The mouse list, found by its shape: parent with the help id, no areas, the two ends.
  ASSERT_EQ(in.mouse_lists.size(), 1u);
  const auto& mouse = in.mouse_lists[0].entries;
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].kind, 1u);
  EXPECT_EQ(mouse[0].help_id, 0xa020u);
  // -1 means no cursor; the text and the JSON both show it as "none".
  EXPECT_EQ(mouse[0].cursor, -1);
  EXPECT_EQ(mouse[1].kind, 3u);
  EXPECT_EQ(mouse[2].kind, 0u);

  // Bitmaps and version strings.
  ASSERT_EQ(in.bitmaps.size(), 2u);
  // Bitmaps are compared by position, so their order counts too. The first one's 302 x 302 pixels
  // are also the size the gauge reports when it runs.
  const std::tuple<uint32_t, uint32_t, uint32_t> sizes[] = {{0x1000, 302, 302}, {0x2000, 130, 21}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& b = in.bitmaps[i];
    EXPECT_EQ(std::tuple(b.resource, b.width, b.height), sizes[i]);
    EXPECT_EQ(b.language, 1033u);
    EXPECT_EQ(b.bits_per_pixel, 8u);
    EXPECT_FALSE(b.compressed());
    EXPECT_TRUE(b.decoded);
    EXPECT_EQ(b.problem, "");
  }
  ASSERT_TRUE(in.version.has_value());
  EXPECT_EQ(in.version->file_description, "Flight Simulator 98 Gauge");
  EXPECT_EQ(in.version->file_version, "1.0.0");
  EXPECT_EQ(in.version->product_name, "sarn.rpm");
  EXPECT_EQ(in.version->product_version, "1.0.0");
  // The fixed record holds four numbers, while the version strings above hold three, so the two
  // forms are checked separately.
  EXPECT_EQ(in.version->fixed_file_version, (std::array<uint16_t, 4>{1, 0, 0, 0}));

  // The file name differs from the gauge name in letter case only, which is worth a note.
  ASSERT_EQ(in.notes.size(), 1u);
  // Only fragments of the note are searched for, so the rest of its wording may change without
  // failing the test.
  EXPECT_NE(in.notes[0].find("\"SARN.RPM\" (the file name"), std::string::npos) << in.notes[0];
  EXPECT_NE(in.notes[0].find("only in letter case"), std::string::npos) << in.notes[0];
}

TEST(TachometerInspection, TextShowsTheDeclarationToPeople) {
  ModuleImage module("SARN.RPM.gau");
  const std::string text = inspection::inspection_text(module.declared());
  // Entries that end in a newline also pin the end of their line; the others accept further text
  // after them.
  const char* expected_lines[] = {
      "Gauge name: \"sarn.rpm\"\n",
      "  default width    983 mm\n",
      "    [0] static image, image 0x1000, at (0, 0), image offset (0, 0)",
      "      [1] needle, image 0x2000, pivot (150, 150), needle pivot in its image (10, 10)",
      "          draw flags 0x4003\n",
      "          variable   token 135 (0x87)\n",
      "          second point (129, 16), rate limit 6\n",
      "            (52, 218) -> 0\n",
      "            (244, 225) -> 3500\n",
      "  parent (the whole gauge): help id 0xa020 (40992), cursor none\n",
      "  no areas: the gauge reacts to no click or drag\n",
      "  0x1000  language 1033  302 x 302  8 bits per pixel  uncompressed\n",
      "  0x2000  language 1033  130 x 21  8 bits per pixel  uncompressed\n",
      "  FileDescription  \"Flight Simulator 98 Gauge\"\n",
      "  ProductName      \"sarn.rpm\"\n",
      "  fixed file version 1.0.0.0, product version 1.0.0.0\n",
  };
  // Each line is searched from the start of the text, so their order is not checked, and one
  // missing line does not hide the next.
  for (const char* line : expected_lines) EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line;
  // The mouse list is reported where it was found.
  EXPECT_NE(text.find(concat("Mouse list (found by its shape at RVA ", Hex{module.declared().mouse_lists[0].rva})),
            std::string::npos);
}

// Every field of the model comes back out of the JSON with the same value.
TEST(TachometerInspection, JsonCarriesTheSameFields) {
  ModuleImage module("SARN.RPM.gau");
  const Inspection& in = module.declared();
  // parse throws on malformed output, which fails the test before any field is compared.
  const nlohmann::json doc = nlohmann::json::parse(inspection::inspection_json(in));

  EXPECT_EQ(doc["file"], "SARN.RPM.gau");
  // Most expected values come from the model, so a mismatch points at the JSON printer and not at
  // the reading of the file.
  EXPECT_EQ(doc["linkage"]["module_id"], in.linkage.module_id);
  EXPECT_EQ(doc["linkage"]["gauge_headers"], in.linkage.gauge_headers);
  EXPECT_EQ(doc["import_table"]["entries"][0][0], 0x0F);
  const auto& g = doc["gauges"][0];
  EXPECT_EQ(g["name"], in.gauges[0].name);
  EXPECT_EQ(g["default_width_mm"], in.gauges[0].default_width_mm);
  EXPECT_EQ(g["version"], in.gauges[0].version);
  // Routines are stored in an object keyed by name, not in an array, so their order does not
  // matter here.
  for (const auto& routine : in.gauges[0].routines) EXPECT_EQ(g["routines"][routine.name], routine.address);

  // The sizes must agree before the loop, because indexing a constant JSON array past its end is
  // undefined.
  ASSERT_EQ(g["elements"].size(), in.gauges[0].elements.size());
  for (const Element& e : in.gauges[0].elements) {
    const auto& j = g["elements"][static_cast<size_t>(e.index)];
    // The kind is written as a word, while the model holds a number.
    EXPECT_EQ(j["kind"], inspection::element_kind_name(e.kind));
    EXPECT_EQ(j["image"], e.image);
    EXPECT_EQ(j["position"], nlohmann::json::array({e.position.x, e.position.y}));
    EXPECT_EQ(j["image_offset"], nlohmann::json::array({e.image_offset.x, e.image_offset.y}));
    EXPECT_EQ(j["draw_flags"], e.draw_flags);
    EXPECT_EQ(j["children"], e.children);
    EXPECT_EQ(j["failures"].size(), e.failures.size());
    // The key is left out altogether for an element that is no needle, so its presence must match
    // the optional: absent for the face, present for element 1.
    EXPECT_EQ(j.contains("needle"), e.needle.has_value());
  }
  const auto& needle = g["elements"][1]["needle"];
  const auto& model = *in.gauges[0].elements[1].needle;
  EXPECT_EQ(needle["source"]["token"], 135);
  EXPECT_EQ(needle["callback"], model.callback);
  EXPECT_EQ(needle["rate_limit"], 6);
  EXPECT_EQ(needle["second_point"], nlohmann::json::array({129, 16}));
  ASSERT_EQ(needle["table"].size(), model.table.size());
  for (size_t i = 0; i < model.table.size(); ++i) {
    EXPECT_EQ(needle["table"][i]["point"], nlohmann::json::array({model.table[i].point.x, model.table[i].point.y}));
    // get<double> converts whichever number type the parser chose, so a whole value such as 500
    // compares equal whether it was written as 500 or 500.0.
    EXPECT_EQ(needle["table"][i]["value"].get<double>(), model.table[i].value);
  }
  // A child list that is absent is null, not 0.
  EXPECT_TRUE(g["elements"][1]["child_list"].is_null());

  const auto& mouse = doc["mouse_lists"][0];
  EXPECT_EQ(mouse["rva"], in.mouse_lists[0].rva);
  EXPECT_EQ(mouse["entries"][0]["kind"], "parent");
  EXPECT_EQ(mouse["entries"][0]["help_id"], 0xa020);
  EXPECT_EQ(mouse["entries"][0]["cursor"], "none");
  // As with the child list, a missing handler is null, so a reader cannot take it for an address.
  EXPECT_TRUE(mouse["entries"][0]["handler"].is_null());

  ASSERT_EQ(doc["bitmaps"].size(), in.bitmaps.size());
  for (size_t i = 0; i < in.bitmaps.size(); ++i) {
    EXPECT_EQ(doc["bitmaps"][i]["resource"], in.bitmaps[i].resource);
    EXPECT_EQ(doc["bitmaps"][i]["width"], in.bitmaps[i].width);
    EXPECT_EQ(doc["bitmaps"][i]["height"], in.bitmaps[i].height);
    EXPECT_EQ(doc["bitmaps"][i]["bits_per_pixel"], in.bitmaps[i].bits_per_pixel);
    EXPECT_EQ(doc["bitmaps"][i]["compressed"], false);
  }
  EXPECT_EQ(doc["version"]["FileDescription"], "Flight Simulator 98 Gauge");
  EXPECT_EQ(doc["version"]["ProductName"], "sarn.rpm");
  EXPECT_EQ(doc["version"]["fixed_file_version"], nlohmann::json::array({1, 0, 0, 0}));
  // The notes are compared as one array, so their number, order and full wording must match the
  // model.
  EXPECT_EQ(doc["notes"], in.notes);
}

// A mouse list with areas, recognised by its shape: the elevator trim's three click areas between
// the parent and the two ends, each with its box, cursor, flags and key event or handler.
TEST(ElevatorTrimInspection, FindsTheMouseAreasByTheirShape) {
  ModuleImage module("Lumo_Trim_Elevator.gau");
  ASSERT_EQ(module.declared().mouse_lists.size(), 1u);
  const auto& entries = module.declared().mouse_lists[0].entries;
  std::vector<uint32_t> kinds;
  for (const auto& m : entries) kinds.push_back(m.kind);
  // Fixing the whole sequence also fixes its length at six, which keeps entries[i + 1] in range
  // for the three areas below.
  ASSERT_EQ(kinds, (std::vector<uint32_t>{1, 2, 2, 2, 3, 0}));
  // The handler is only a flag here, because its address is not pinned; key_event 0 means that the
  // area sends none.
  struct Area {
    inspection::MouseBox box;
    int32_t cursor;
    uint32_t key_event;
    bool handler;
  };
  // The three areas share the left edge 30 and the width 75 and differ in height and position.
  // Each has either a key event or a handler, never both: the outer two send events, and the
  // middle one calls gauge code.
  const Area areas[] = {{{30, 0, 75, 75}, 1, 0x10047, false},
                        {{30, 76, 75, 24}, 5, 0, true},
                        {{30, 100, 75, 75}, 2, 0x1004F, false}};
  for (size_t i = 0; i < std::size(areas); ++i) {
    SCOPED_TRACE(i);
    // Entry 0 is the parent, so area i is entry i + 1.
    const auto& m = entries[i + 1];
    EXPECT_EQ(std::tuple(m.box.x, m.box.y, m.box.width, m.box.height),
              std::tuple(areas[i].box.x, areas[i].box.y, areas[i].box.width, areas[i].box.height));
    EXPECT_EQ(m.cursor, areas[i].cursor);
    EXPECT_EQ(m.mouse_flags, 0x20000000u);
    EXPECT_EQ(m.key_event, areas[i].key_event);
    EXPECT_EQ(m.handler != 0, areas[i].handler);
  }
  const std::string text = inspection::inspection_text(module.declared());
  // The text counts areas from 1, unlike the loop index above, and repeats the event in decimal:
  // 0x10047 is 65607.
  EXPECT_NE(text.find("area 1: box (x 30, y 0, w 75, h 75), cursor up, no help id, click (0x20000000), "
                      "key event 0x10047 (65607), no handler\n"),
            std::string::npos)
      << text;
  // The expected text stops at "handler 0x", so the address may differ.
  EXPECT_NE(text.find("area 2: box (x 30, y 76, w 75, h 24), cursor hand, no help id, click (0x20000000), "
                      "no key event, handler 0x"),
            std::string::npos)
      << text;
}

// Each module we ship reads cleanly: one gauge whose tree is drawn from its own bitmaps, a
// version record of one of the two builds, and both printers working on it.
TEST(ShippedModules, EveryModuleInDistReadsCleanly) {
  int modules = 0;
  for (const auto& entry : std::filesystem::directory_iterator(PP_DIST_DIR)) {
    // Other files in the folder are passed over and do not count towards the total checked at the
    // end.
    if (entry.path().extension() != ".gau") continue;
    ++modules;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    auto in = inspection::inspect_module(file_bytes(entry.path()), name);
    // A module that cannot be read ends the whole test here, and the trace above names it; later
    // modules are then not tried.
    ASSERT_TRUE(in.ok()) << in.error().message;
    ASSERT_EQ(in.value().gauges.size(), 1u);
    const auto& g = in.value().gauges[0];
    EXPECT_FALSE(g.name.empty());
    // at() throws on an empty element list, so a module without elements fails the test instead of
    // reading past the end.
    EXPECT_EQ(g.elements.at(0).image, 0x1000u);
    // Notes as such are allowed, since the tachometer has one about letter case. Only these three
    // kinds count as a failure.
    for (const std::string& note : in.value().notes) {
      EXPECT_EQ(note.find("not among the module's bitmaps"), std::string::npos) << note;
      EXPECT_EQ(note.find("refuses"), std::string::npos) << note;
      EXPECT_EQ(note.find("not in the module's code"), std::string::npos) << note;
    }
    for (const auto& b : in.value().bitmaps) EXPECT_EQ(b.problem, "") << std::hex << b.resource;
    ASSERT_TRUE(in.value().version.has_value());
    // rfind with position 0 matches only at the start, so this is a prefix test. A missing
    // description becomes an empty string, finds nothing and fails.
    EXPECT_EQ(in.value().version->file_description.value_or("").rfind("Flight Simulator ", 0), 0u);
    // accept checks only that the output is well-formed JSON; the fields themselves are compared
    // for the tachometer alone.
    EXPECT_TRUE(nlohmann::json::accept(inspection::inspection_json(in.value())));
    EXPECT_NE(inspection::inspection_text(in.value()).find("Gauge name: \"" + g.name + "\""), std::string::npos);
  }
  // Without this an empty folder would pass, because the loop body would never run.
  EXPECT_GT(modules, 0) << "no modules in " << PP_DIST_DIR;
}

}  // namespace
}  // namespace pp::test
