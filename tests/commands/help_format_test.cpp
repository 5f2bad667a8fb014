// How --help is laid out: descriptions broken between words under their column, and each option's
// value named once.
#include <gtest/gtest.h>

#include "tools/commands/help_format.h"

namespace pp {
namespace {

TEST(HelpFormat, TextIsBrokenBetweenWordsAndKeepsItsOwnLines) {
  struct Case {
    std::string text;
    size_t width;
    std::string wrapped;
  };
  const Case cases[] = {
      {"short enough", 12, "short enough"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"a wordtoolongforthewidth here", 8, "a\nwordtoolongforthewidth\nhere"},
      {"kept\n\nas written\n", 80, "kept\n\nas written"},
      {"  indented lines keep their indent", 20, "  indented lines\n  keep their indent"},
      {"  (a short example line)", 80, "  (a short example line)"},
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_text(c.text, c.width), c.wrapped) << c.text;
}

TEST(HelpFormat, AValueIsNamedOnceWithWhatItsChecksAdd) {
  struct Case {
    std::string type_and_checks, shown;
  };
  const Case cases[] = {
      {"INT:INT in [0 - 100000]", "INT [0 - 100000]"},
      {"INT:[1 - 60]", "INT [1 - 60]"},
      {"DIR:DIR", "DIR"},
      {"KEY:KEY", "KEY"},
      {"SECONDS:[0.1 - 3600]", "SECONDS [0.1 - 3600]"},
      {"ENGINE:{auto,native,standin,wine}", "{auto,native,standin,wine}"},
      {"NAME=VALUE", "NAME=VALUE"},
      {"FILE", "FILE"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(value_name(c.type_and_checks), c.shown) << c.type_and_checks;
}

}  // namespace
}  // namespace pp
