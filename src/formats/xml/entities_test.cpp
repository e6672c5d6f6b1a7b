/*
 * Checks the entity scan on awkward declarations, the reference tally on overlapping ampersands,
 * and the estimate on small sums that can be worked out by hand.
 */
#include "formats/xml/entities.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quorvel::comparison::xml {
namespace {

TEST(XmlEntities, Declarations) {
  const auto declared = entity_declarations(
      " r [<!ENTITY a 'x'> <!ENTITY %p 'y'><!ENTITY  b \"two words\"><!ENTITY c SYSTEM 'f'><!ENTITY d '<m/>'>"
      "<!ENTITY e 'open><!ENTITY>]");
  // Seven marks give six entries, as the parameter entity is passed over. The unclosed value of e
  // ends at the next mark, whose piece then supplies the name ">]".
  ASSERT_EQ(declared.size(), 6u);
  const struct {
    std::string_view name;
    std::optional<std::string> replacement;
  } expected[] = {{"a", "x"}, {"b", "two words"}, {"c", std::nullopt}, {"d", std::nullopt}, {"e", std::nullopt}, {">]", std::nullopt}};
  // A name runs to the next whitespace, whatever it holds.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(declared[i].name, expected[i].name);
    EXPECT_EQ(declared[i].replacement, expected[i].replacement) << declared[i].name;
  }
}

// Every reference is counted in one pass over the text, as non-overlapping occurrences.
TEST(XmlEntities, ReferenceCounts) {
  // "&&a;" and "&b&a;" each add one to a, because the later ampersand wins.
  const ReferenceCounts counts("<!ENTITY a 'x'>&a;&a;&&a;&b&a; &a &a;b;&ab;");
  EXPECT_EQ(counts.count("a"), 5u);
  EXPECT_EQ(counts.count("ab"), 1u);
  EXPECT_EQ(counts.count("b"), 0u);
  EXPECT_EQ(counts.count("a;b"), 0u);
}

TEST(XmlEntities, EstimateSumsCountsTimesLengths) {
  const ReferenceCounts counts("&a;&a;&b;");
  EXPECT_EQ(expansion_estimate({{"a", std::string(10, 'x')}, {"b", std::string(3, 'y')}, {"c", std::nullopt}}, counts),
            23u);
  std::string many;
  for (int i = 0; i < 3; ++i) many += "&a;";
  // A name declared twice is priced twice: 2 × 3 × 10 = 60.
  EXPECT_EQ(expansion_estimate({{"a", std::string(10, 'x')}, {"a", std::string(10, 'x')}}, ReferenceCounts(many)), 60u);
}

}  // namespace
}  // namespace quorvel::comparison::xml
