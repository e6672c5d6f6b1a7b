/*
 * Checks the estimate, the budgeted equality and the canonical text on small XML documents parsed
 * into value trees. The estimate helper compares only the first child of two roots, so its inputs
 * wrap what they compare in an outer r element.
 */
#include "engines/xml/measures.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engines/xml/engine_test_support.hpp"
#include "engines/xml/paths.hpp"

namespace quorvel::comparison::xml {
namespace {

// The estimate between the first children of two documents' roots.
std::uint64_t estimate(std::string_view left, std::string_view right) {
  // Both documents stay in named locals because the nodes used below live inside them. Both roots
  // need a child, or index 0 is out of range.
  const auto a = testing::element_value(left);
  const auto b = testing::element_value(right);
  return estimated_differences(content_of(a.root())[0], content_of(b.root())[0]);
}

// In the case of b against c, the equal p elements are trimmed at both ends and the remaining pair
// differs in name, which costs 2. Where b holds 1 against 2, the names match, so the estimate
// descends and counts only the text.
TEST(XmlMeasures, EstimatedDifferences) {
  const struct {
    std::string_view left;
    std::string_view right;
    std::uint64_t expected;
  } cases[] = {
      {"<r><a x='1'/></r>", "<r><a x='1'/></r>", 0},
      {"<r>one</r>", "<r>two</r>", 1},
      {"<r>one</r>", "<r><a/></r>", 1},
      {"<r><a x='1' y='2'/></r>", "<r><a y='2' x='1'/></r>", 0},
      {"<r><a x='1'/></r>", "<r><a x='2'/></r>", 1},
      {"<r><a x='1'/></r>", "<r><a x='1' y='2'/></r>", 1},
      {"<r><a>t</a></r>", "<r><a>u</a></r>", 1},
      {"<r><a><p/><b/><p/></a></r>", "<r><a><p/><c/><p/></a></r>", 2},
      {"<r><a><b>1</b><c/></a></r>", "<r><a><b>2</b><c/></a></r>", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(estimate(c.left, c.right), c.expected) << c.left << " " << c.right;
}

TEST(XmlMeasures, EstimateBeyondTheTablePricesByPosition) {
  std::string left = "<r><a>";
  std::string right = "<r><a>";
  for (int i = 0; i < 65; ++i) left += "<x n='" + std::to_string(i) + "'/>";
  // Starting at 100 keeps these values apart from 0 to 64, so no equal ends are trimmed and the
  // cell count stays over the limit.
  for (int i = 0; i < 64; ++i) right += "<x n='" + std::to_string(i + 100) + "'/>";
  left += "</a></r>";
  right += "</a></r>";
  // 65 x 64 cells: no subsequence; 64 positional pairs of one changed attribute each, 1 surplus.
  EXPECT_EQ(estimate(left, right), 65u);
}

TEST(XmlMeasures, AlikeWithin) {
  std::string big = "<r>";
  // 200 children need more than 100 visits, so the budget runs out before equality is proved.
  for (int i = 0; i < 200; ++i) big += "<a/>";
  big += "</r>";
  const auto a = testing::element_value(big);
  const auto b = testing::element_value(big);
  std::uint64_t budget = alike_budget;
  EXPECT_EQ(alike_within(a.root(), b.root(), budget), Alike::undecided);
  const auto c = testing::element_value("<r x='1'/>");
  const auto d = testing::element_value("<r x='2'/>");
  // The call above spent the budget through its reference, so it is refilled.
  budget = alike_budget;
  EXPECT_EQ(alike_within(c.root(), d.root(), budget), Alike::no);
  budget = alike_budget;
  EXPECT_EQ(alike_within(c.root(), c.root(), budget), Alike::yes);
}

TEST(XmlMeasures, CanonicalText) {
  const auto text = testing::element_value("<r>a\"b\x1f</r>");
  EXPECT_EQ(canonical_text_of(content_of(text.root())[0]), "{\"text\":\"a\\\"b\\u001f\",}");
  const auto a = testing::element_value("<r x='1' y='2'/>");
  // Reversed attributes must give the same text, with x written before y.
  const auto b = testing::element_value("<r y='2' x='1'/>");
  EXPECT_EQ(canonical_text_of(a.root()), canonical_text_of(b.root()));
  EXPECT_EQ(canonical_text_of(a.root()), "{\"attributes\":{\"x\":\"1\",\"y\":\"2\",},\"content\":[],\"name\":\"r\",}");
}

}  // namespace
}  // namespace quorvel::comparison::xml
