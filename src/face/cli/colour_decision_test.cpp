/*
 * Exercises the colour decision with environments built by hand, so the terminal and variables of
 * the test run have no influence, and then the lookup of language names. The tables vary one or
 * two fields at a time and print the failing row's values.
 */
#include "face/cli/colour_decision.hpp"

#include <gtest/gtest.h>

#include "face/cli/catalog_language.hpp"

namespace quorvel::cli {
namespace {

using arguments::ColorChoice;

// The variables stay unset, so colour is on unless a test adds a reason against it.
ColourEnvironment terminal() {
  ColourEnvironment environment;
  environment.standard_output_is_terminal = true;
  return environment;
}

TEST(ColourDecision, AutoOnATerminal) {
  EXPECT_TRUE(colour_decision(ColorChoice::Auto, terminal()));
  struct Case {
    std::optional<std::string> no_color;
    std::optional<std::string> term;
    bool colour;
  };
  // An empty NO_COLOR does not count as set, and TERM must be "dumb" to the letter: other case or
  // a trailing space keeps the colour.
  const Case cases[] = {
      {"", std::nullopt, true},   {"1", std::nullopt, false},        {std::nullopt, "dumb", false},
      {std::nullopt, "DUMB", true}, {std::nullopt, "xterm-256color", true}, {std::nullopt, "dumb ", true},
  };
  for (const Case& c : cases) {
    ColourEnvironment environment = terminal();
    environment.no_color = c.no_color;
    environment.term = c.term;
    EXPECT_EQ(colour_decision(ColorChoice::Auto, environment), c.colour)
        << c.no_color.value_or("(unset)") << " " << c.term.value_or("(unset)");
  }
}

TEST(ColourDecision, AutoWhenPipedFollowsGitsPager) {
  struct Case {
    std::optional<std::string> pager;
    bool colour;
  };
  // Signs are accepted, so "-1" and "+3" are true while "-0" is zero and false. A number too large
  // for 64 bits, a fraction and invalid UTF-8 are no whole numbers and count as false.
  const Case cases[] = {
      {std::nullopt, false}, {" TRUE ", true}, {"2", true},   {"-1", true},  {"+3", true},  {"on", true},
      {"Yes", true},         {"0", false},     {"off", false}, {"", false},  {"no", false}, {"-0", false},
      {"99999999999999999999", false},         {"1.0", false}, {"\xff", false},
  };
  for (const Case& c : cases) {
    // Standard output is no terminal by default, which leaves the pager value as the sole way to
    // colour.
    ColourEnvironment environment;
    environment.git_pager_in_use = c.pager;
    EXPECT_EQ(colour_decision(ColorChoice::Auto, environment), c.colour) << c.pager.value_or("(unset)");
  }
  ColourEnvironment pager_without_colour;
  pager_without_colour.git_pager_in_use = "true";
  pager_without_colour.no_color = "1";
  EXPECT_FALSE(colour_decision(ColorChoice::Auto, pager_without_colour));
}

// Each choice meets an environment that would give the opposite answer under Auto.
TEST(ColourDecision, AlwaysAndNeverIgnoreTheEnvironment) {
  ColourEnvironment hostile;
  hostile.no_color = "1";
  hostile.term = "dumb";
  EXPECT_TRUE(colour_decision(ColorChoice::Always, hostile));
  EXPECT_FALSE(colour_decision(ColorChoice::Never, terminal()));
}

TEST(CatalogLanguage, NamesExtensionsAndUnknowns) {
  EXPECT_EQ(catalog_language("Python"), "python");
  EXPECT_EQ(catalog_language("PY"), "python");
  EXPECT_EQ(catalog_language("no-such-language"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::cli
