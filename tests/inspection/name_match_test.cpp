// How a name a panel designer might take for the gauge name differs from it.
#include <gtest/gtest.h>

#include "host/inspection/name_match.h"

namespace pp::inspection {
namespace {

TEST(NameMatch, DescribesHowANameDiffersFromTheGaugeName) {
  struct Case {
    const char* candidate;
    const char* gauge;
    const char* difference;
  };
  const Case cases[] = {
      {"sarn.rpm", "sarn.rpm", ""},
      {"SARN.RPM", "sarn.rpm", "differs from the gauge name only in letter case"},
      {"quen_fuel_quantity", "quen.fuel.quantity", "differs from the gauge name only in its separators (. _ -) or letter case"},
      {"QUEN-Fuel Quantity", "quen.fuel.quantity", "differs from the gauge name only in its separators (. _ -) or letter case"},
      {"Lumo_Alternate_Gear", "Lumo_Alternate_Gearr", "is one letter shorter than the gauge name"},
      {"Lumo_Trim_Elevatorr", "Lumo_Trim_Elevator", "is one letter longer than the gauge name"},
      {"Lumo_Trim_Elevaotr", "Lumo_Trim_Elevator", "differs from the gauge name by 2 letters"},
      {"sarn.oil.temperature", "sarn.oil", "starts with the gauge name but goes on"},
      {"quen.fuel", "quen.fuel.quantity", "is only the beginning of the gauge name"},
      {"sarn.manifold.mressure", "sarn.mp", "is not the gauge name"},
      // Short names are not near misses of each other: two changed letters of four is another name.
      {"abcd", "abxy", "is not the gauge name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_difference(c.candidate, c.gauge), c.difference) << c.candidate << " vs " << c.gauge;
  }
}

TEST(NameMatch, StripsTheModuleExtensionInAnyCase) {
  EXPECT_EQ(strip_gau("SARN.RPM.gau"), "SARN.RPM");
  EXPECT_EQ(strip_gau("Lumo_AP_Ind.GAU"), "Lumo_AP_Ind");
  EXPECT_EQ(strip_gau("module.dll"), "module.dll");
  EXPECT_EQ(strip_gau(".gau"), ".gau");
}

}  // namespace
}  // namespace pp::inspection
