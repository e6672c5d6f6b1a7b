/*
 * Checks the written form of list values in a table of cases, then equality and order of list
 * items. The table leans on the edges: zero, the caps, and names with the wrong case.
 */
#include "formats/office/formatting/list_number.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

TEST(ListNumber, WritesEachNumberFormat) {
  struct Case {
    std::uint32_t value;
    std::string_view format;
    std::string_view expected;
  };
  // 26 and 27 mark the change from "z" to "aa", and 182 and 183 the step from seven letters to the
  // cap of eight. 4000 is held at 3999, and 3888 is the longest roman numeral.
  const Case cases[] = {
      {4, "lowerRoman", "iv"},       {1994, "I", "MCMXCIV"},     {4000, "i", "mmmcmxcix"},  {0, "i", ""},
      {3888, "i", "mmmdccclxxxviii"}, {28, "A", "BB"},            {0, "a", "a"},             {1, "a", "a"},
      {26, "lowerLetter", "z"},     {27, "a", "aa"},            {52, "a", "zz"},           {53, "a", "aaa"},
      {182, "a", "zzzzzzz"},        {183, "a", "aaaaaaaa"},     {1000, "a", "llllllll"},   {7, "decimalZero", "07"},
      {123, "decimalZero", "123"},  {0, "1", "0"},              {12, "decimal", "12"},     {5, "", ""},
      {5, "none", ""},              {5, "UPPERROMAN", "5"},     {5, "upperroman", "5"},    {9, "ordinal", "9"},
      {4'294'967'295U, "decimalZero", "4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(list_number(c.value, c.format), c.expected) << c.value << " " << c.format;
}

TEST(ListNumber, ItemsDifferByEveryField) {
  const ListItem numbered{true, 1, SharedText("1.")};
  EXPECT_NE(numbered, (ListItem{true, 2, SharedText("1.")}));
  EXPECT_NE(numbered, (ListItem{false, 1, SharedText("1.")}));
  EXPECT_NE(numbered, (ListItem{true, 1, std::nullopt}));
  EXPECT_EQ(numbered, (ListItem{true, 1, SharedText("1.")}));
  // Bulleted before numbered, lower levels first, no marker before a marker.
  EXPECT_LT((ListItem{false, 9, SharedText("z")}), (ListItem{true, 1, std::nullopt}));
  // The text "z" would sort last, but the level is compared before it. An absent marker comes
  // before even an empty one.
  EXPECT_LT((ListItem{true, 1, SharedText("z")}), (ListItem{true, 2, std::nullopt}));
  EXPECT_LT((ListItem{true, 1, std::nullopt}), (ListItem{true, 1, SharedText("")}));
  EXPECT_LT((ListItem{true, 1, SharedText("a")}), (ListItem{true, 1, SharedText("b")}));
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
