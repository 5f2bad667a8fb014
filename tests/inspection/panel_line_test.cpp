// The gauge line inspect offers for panel.cfg: module (the file name without .gau), '!', the
// gauge name exactly, placed at (0, 0) at the background bitmap's size; the older form when it
// finds the gauge too; a remark instead of a line that panel.cfg would read otherwise.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "host/base/message.h"
#include "tests/inspection/module_image.h"

namespace pp::test {
namespace {

namespace fs = std::filesystem;

// The background's size as the file's bitmap states it.
std::string background_size(const inspection::Inspection& in) {
  for (const inspection::BitmapInfo& b : in.bitmaps) {
    if (b.resource == in.gauges.at(0).elements.at(0).image && b.resource_name.empty()) {
      return concat(b.width, ", ", b.height);
    }
  }
  return "?";
}

TEST(PanelLine, NamesEveryShippedModuleAndGaugeAtTheBackgroundsSize) {
  int modules = 0;
  for (const auto& entry : fs::directory_iterator(PP_DIST_DIR)) {
    if (entry.path().extension() != ".gau") continue;
    ++modules;
    const std::string file = entry.path().filename().string();
    SCOPED_TRACE(file);
    auto result = inspection::inspect_module(file_bytes(entry.path()), file);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const inspection::Inspection& in = result.value();
    const inspection::PanelLine& p = in.gauges.at(0).panel_line;
    const std::string stem = entry.path().stem().string();
    const std::string place = ", 0, 0, " + background_size(in);
    EXPECT_EQ(p.line, "gauge00=" + stem + "!" + in.gauges[0].name + place);
    EXPECT_EQ(p.remark, "");
    // The older form names the file and the gauge at once: only where the two agree but for case.
    bool same = stem.size() == in.gauges[0].name.size();
    for (size_t i = 0; same && i < stem.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(stem[i])) ==
             std::tolower(static_cast<unsigned char>(in.gauges[0].name[i]));
    }
    EXPECT_EQ(p.older_form, same ? "gauge00=" + in.gauges[0].name + place : "");
  }
  EXPECT_GT(modules, 0) << "no modules in " << PP_DIST_DIR;
}

TEST(PanelLine, TakesTheModuleFromTheFileName) {
  ModuleImage module("SARN.RPM.gau");
  const std::string size = background_size(module.declared());
  struct Case {
    const char* file;
    std::string line, older_form, remark;
  };
  const Case cases[] = {
      {"SARN.RPM.gau", "gauge00=SARN.RPM!sarn.rpm, 0, 0, " + size, "gauge00=sarn.rpm, 0, 0, " + size, ""},
      {"sarn.rpm.GAU", "gauge00=sarn.rpm!sarn.rpm, 0, 0, " + size, "gauge00=sarn.rpm, 0, 0, " + size, ""},
      {"Tacho Meter.gau", "gauge00=Tacho Meter!sarn.rpm, 0, 0, " + size, "", ""},
      {"SARN.RPM.dll", "gauge00=SARN.RPM.dll!sarn.rpm, 0, 0, " + size, "",
       "the simulator loads modules named *.gau: the line is for this file renamed to SARN.RPM.dll.gau"},
      {"SARN,RPM.gau", "", "",
       "the file name holds a comma, which ends a field of the line: rename the file to name it in "
       "panel.cfg"},
      {"SARN!RPM.gau", "", "",
       "the file name holds a '!', which separates the module from the gauge: rename the file to name it in "
       "panel.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto result = inspection::inspect_module(module.bytes(), c.file);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const inspection::PanelLine& p = result.value().gauges.at(0).panel_line;
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.older_form, c.older_form);
    EXPECT_EQ(p.remark, c.remark);
  }
}

// A gauge name panel.cfg cannot carry gets a remark, never a line it would read as another.
TEST(PanelLine, IsLeftOutForANamePanelCfgCannotCarry) {
  struct Case {
    std::string name;
    const char* why;  // empty: the name can be written as it is
  };
  const Case cases[] = {
      {"sarn,rpm", "holds a comma, which ends a field of the line"},
      {"sarn!rpm", "holds a '!', which separates the module from the gauge"},
      {"sarn;rpm", "holds a ';' or \"//\", which starts a comment in panel.cfg"},
      {"sarn//rpm", "holds a ';' or \"//\", which starts a comment in panel.cfg"},
      {" sarn.rpm", "starts or ends with a space, which panel.cfg drops"},
      {"sarn.rpm ", "starts or ends with a space, which panel.cfg drops"},
      {"sarn\trpm", "holds control characters"},
      {"sarn\x7frpm", "holds control characters"},
      {"", "is empty"},
      {"sarn rpm", ""},
      {"sarn=rpm/2", ""},
      {"Lumo_Alternate_Gearr", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleImage module("SARN.RPM.gau");
    module.put_u32(module.gauge().address + kHeaderName, module.add_text(c.name));
    auto result = module.inspect();
    ASSERT_TRUE(result.ok()) << result.error().message;
    const inspection::PanelLine& p = result.value().gauges.at(0).panel_line;
    if (*c.why == 0) {
      EXPECT_EQ(p.line, "gauge00=SARN.RPM!" + c.name + ", 0, 0, " + background_size(result.value()));
      EXPECT_EQ(p.remark, "");
    } else {
      EXPECT_EQ(p.line, "");
      EXPECT_EQ(p.older_form, "");
      EXPECT_EQ(p.remark, concat("the gauge name ", c.why, ": no panel.cfg line can name this gauge"));
    }
  }
}

TEST(PanelLine, LeavesOutASizeTheHostCannotTell) {
  ModuleImage module("SARN.RPM.gau");
  module.put_u32(module.element(0).address + kElementImage, 0x2003);  // no such bitmap
  auto result = module.inspect();
  ASSERT_TRUE(result.ok()) << result.error().message;
  const inspection::PanelLine& p = result.value().gauges.at(0).panel_line;
  EXPECT_EQ(p.line, "gauge00=SARN.RPM!sarn.rpm, 0, 0");
  EXPECT_EQ(p.older_form, "gauge00=sarn.rpm, 0, 0");
  EXPECT_EQ(p.remark, "the background bitmap 0x2003 cannot be loaded, so the line gives no size");
}

// Both printers carry the line: the text on a line of its own, to be copied whole.
TEST(PanelLine, IsPrintedInTextAndJson) {
  ModuleImage module("SARN.RPM.gau");
  const inspection::PanelLine& p = module.gauge().panel_line;
  ASSERT_FALSE(p.line.empty());
  const std::string text = inspection::inspection_text(module.declared());
  EXPECT_NE(text.find("\n    " + p.line + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    " + p.older_form + "\n"), std::string::npos) << text;
  const auto doc = nlohmann::json::parse(inspection::inspection_json(module.declared()));
  EXPECT_EQ(doc["gauges"][0]["panel_line"], p.line);
  EXPECT_EQ(doc["gauges"][0]["panel_line_older_form"], p.older_form);
  EXPECT_TRUE(doc["gauges"][0]["panel_line_remark"].is_null());

  ModuleImage unnamed("SARN.RPM.gau");
  unnamed.put_u32(unnamed.gauge().address + kHeaderName, unnamed.add_text("a,b"));
  auto result = unnamed.inspect();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_NE(
      inspection::inspection_text(result.value()).find("  no panel.cfg line: the gauge name holds a comma"),
      std::string::npos);
  const auto unnamed_doc = nlohmann::json::parse(inspection::inspection_json(result.value()));
  EXPECT_TRUE(unnamed_doc["gauges"][0]["panel_line"].is_null());
  EXPECT_EQ(unnamed_doc["gauges"][0]["panel_line_remark"], result.value().gauges[0].panel_line.remark);
}

}  // namespace
}  // namespace pp::test
