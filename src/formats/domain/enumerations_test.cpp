/*
 * Checks the words of four enumerations in both directions: each value's spelling, and which texts
 * are accepted when read. Matching is exact, so the refused samples differ from real words by
 * case, a space or an underscore, or are other words altogether.
 */
#include <gtest/gtest.h>

#include "formats/domain/compatibility.hpp"
#include "formats/domain/difference_severity.hpp"
#include "formats/domain/difference_type.hpp"
#include "formats/domain/fail_on.hpp"

namespace quorvel::domain {
namespace {

TEST(DifferenceType, SpellingsRoundTripInDeclarationOrder) {
  const char* spellings[] = {"added", "removed", "changed", "typeChanged", "arrayReordered", "warning"};
  // Casting 0 to 5 ties each word to its number as well, so reordering the enumerators fails here
  // even if every word still reads back correctly.
  for (std::uint8_t i = 0; i < 6; ++i) {
    auto type = static_cast<DifferenceType>(i);
    EXPECT_EQ(spelling(type), spellings[i]);
    EXPECT_EQ(difference_type_from_spelling(spellings[i]), type);
  }
  EXPECT_EQ(difference_type_from_spelling("typeChanged"), DifferenceType{3});
}

TEST(DifferenceType, OtherSpellingsAreRefused) {
  // The last sample shows that a leading space is not trimmed, and the empty text shows that there
  // is no default kind.
  for (const char* text : {"moved", "Added", "type_changed", "", " added"}) {
    EXPECT_FALSE(difference_type_from_spelling(text).has_value()) << text;
  }
}

TEST(FailOn, OnlyTheTwoLowerCaseWords) {
  EXPECT_EQ(parse_fail_on("any"), FailOn::Any);
  EXPECT_EQ(parse_fail_on("breaking"), FailOn::Breaking);
  // The same strictness holds here: no case folding, no trimming, and no near synonym.
  for (const char* text : {"Any", "BREAKING", "", " any", "all"}) EXPECT_FALSE(parse_fail_on(text)) << text;
}

TEST(DifferenceSeverity, Spellings) {
  EXPECT_EQ(spelling(DifferenceSeverity::Info), "info");
  EXPECT_EQ(spelling(DifferenceSeverity::Warning), "warning");
  EXPECT_EQ(spelling(DifferenceSeverity::Material), "material");
  EXPECT_EQ(difference_severity_from_spelling("material"), DifferenceSeverity::Material);
  EXPECT_FALSE(difference_severity_from_spelling("Material").has_value());
}

TEST(Compatibility, Spellings) {
  EXPECT_EQ(spelling(Compatibility::Breaking), "breaking");
  EXPECT_EQ(spelling(Compatibility::NonBreaking), "nonBreaking");
  EXPECT_EQ(spelling(Compatibility::Review), "review");
  EXPECT_EQ(compatibility_from_spelling("nonBreaking"), Compatibility::NonBreaking);
  EXPECT_FALSE(compatibility_from_spelling("non_breaking").has_value());
}

}  // namespace
}  // namespace quorvel::domain
