// What every gauge module shares: its exported records, the standard forms of its routines and its
// library entry routine. Runs over every shipped module.
#include <gtest/gtest.h>

#include <string>

#include "host/loading/module_call.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace frame_test {

class FrameTest : public GaugeTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { load(GetParam()); }

  bool has_mouse_list() const { return host.mouse_list(gauge) != nullptr; }
};

TEST_P(FrameTest, LinkageListsExactlyOneGaugeAndImportTableGetsThePanelServices) {
  LinkageRecord* linkage = host.module(gauge).linkage();
  ASSERT_NE(linkage, nullptr);
  EXPECT_EQ(linkage->module_id, 0x13u);
  EXPECT_EQ(linkage->flags, 0u);
  EXPECT_EQ(linkage->priority, 0u);
  EXPECT_EQ(linkage->version, 0u);
  int headers = 0;
  for (GaugeHeader* const* h = linkage->gauges; *h != nullptr; ++h) ++headers;
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(&host.header(gauge), linkage->gauges[0]);
  EXPECT_EQ(host.header(gauge).version, 610u);
  EXPECT_EQ(host.header(gauge).reserved, 0u);

  ImportTableRecord* imports = host.module(gauge).import_table();
  ASSERT_NE(imports, nullptr);
  EXPECT_EQ(imports->entries[0].id, 0x0Fu);
  EXPECT_NE(imports->entries[0].services, nullptr) << "the host fills the table before any routine";
  EXPECT_EQ(imports->entries[1].id, 0u);
  EXPECT_EQ(imports->entries[1].services, nullptr);
}

TEST_P(FrameTest, EveryElementServiceIsHandedTheBackground) {
  start();
  ASSERT_TRUE(host.frame(gauge).ok());
  ASSERT_TRUE(host.kill(gauge).ok());
  int element_calls = 0;
  for (const std::string& call : calls()) {
    if (call.rfind("ElementList", 0) != 0) continue;
    ++element_calls;
    EXPECT_NE(call.find("(background"), std::string::npos) << call;
  }
  EXPECT_GE(element_calls, 6);
}

TEST_P(FrameTest, GeneratePassesThePhaseOnUnchanged) {
  start();
  for (uint32_t phase : {0u, 1u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
    host.clear_log();
    ASSERT_TRUE(host.generate(gauge, phase).ok());
    EXPECT_EQ(calls(), std::vector<std::string>{"ElementListGenerate(background, " + std::to_string(phase) + ")"});
  }
}

TEST_P(FrameTest, KillUnregistersTheMouseListBeforeKillingTheElements) {
  start();
  const bool mouse = has_mouse_list();
  host.clear_log();
  ASSERT_TRUE(host.kill(gauge).ok());
  std::vector<std::string> expected;
  if (mouse) expected.push_back("MouseListUnregister(mouse list, gauge " + host.gauge_name(gauge) + ")");
  expected.push_back("ElementListKill(background)");
  EXPECT_EQ(calls(), expected);
  EXPECT_FALSE(host.mouse_registered(gauge));
}

TEST_P(FrameTest, EntryRoutineReportsSuccessForEveryNotification) {
  for (EntryReason reason : {kProcessAttach, kThreadAttach, kThreadDetach, kProcessDetach})
    EXPECT_EQ(call_entry_routine(host.module(gauge), reason).value(), 1) << "notification " << reason;
}

TEST_P(FrameTest, QueryAndDrawAreTheirStandardForms) {
  start();
  host.clear_log();
  ASSERT_TRUE(host.query(gauge).ok());
  ASSERT_TRUE(host.draw(gauge).ok());
  EXPECT_EQ(calls(), (std::vector<std::string>{"ElementListQuery(background)", "ElementListPlot(background)"}));
}

INSTANTIATE_TEST_SUITE_P(ShippedModules, FrameTest, ::testing::ValuesIn(shipped_modules()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) if (c == '.') c = '_';
                           return name;
                         });

}  // namespace frame_test
}  // namespace pp::testing
