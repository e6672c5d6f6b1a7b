#include "face/cli/terminal/internal/built_in_filters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "face/cli/terminal/grammar_set.hpp"
#include "face/cli/terminal/textmate_test_support.hpp"

namespace quorvel::cli::terminal::textmate {
namespace {

// The table read at build time holds every pattern text of every built-in grammar, as each is
// searched, and gives what reading it now gives; the reading of starts alone agrees on its part.
TEST(BuiltInFilters, HoldTheReadingOfEveryPatternOfTheGrammars) {
  std::size_t checked = 0;
  for (std::size_t g = 0; g < syntax_set().size(); ++g) {
    const RawGrammar* raw = syntax_set().at(g).raw();
    if (raw == nullptr) continue;
    for_each_pattern_text(raw->tree, [&](const std::string& text) {
      for (const std::string& variant : searched_variants(text)) {
        std::optional<PatternFilter> table = built_in_filter(variant);
        ASSERT_TRUE(table) << raw->scope_name << ": " << variant;
        PatternFilter read = pattern_filter(variant);
        EXPECT_EQ(*table, read) << raw->scope_name << ": " << variant;
        PatternFilter starts = pattern_filter(variant, FilterPart::starts);
        EXPECT_TRUE(starts.required.empty()) << variant;
        read.required.clear();
        EXPECT_EQ(starts, read) << raw->scope_name << ": " << variant;
        ++checked;
      }
    });
  }
  EXPECT_GT(checked, 14'000u);
}

TEST(BuiltInFilters, KnowNoOtherText) {
  EXPECT_FALSE(built_in_filter("a pattern no grammar holds (?:x|y)+"));
}

}  // namespace
}  // namespace quorvel::cli::terminal::textmate
