/*
 * Checks the messages of value_error and the names read by reference_name_after. The values are
 * slices of one two-line document, so their messages must carry the right line and column; the
 * last one is a literal outside it and gets neither.
 */
#include "formats/xml/reading_errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorvel::comparison::xml {
namespace {

TEST(XmlReadingErrors, ValueError) {
  using pull::ValueErrorKind;
  // The second line begins at offset 4, so a column is the offset minus 3: the reference at 29 is
  // in column 26.
  const std::string_view document = "<a>\n<b c='x&y;z' d='&amp' e='&#X41;' f='& '/>";
  // substr on a view shares the document's bytes; a copied string would lose its line and column.
  const auto raw = [&](std::size_t at, std::size_t size) { return document.substr(at, size); };
  const struct {
    std::string_view raw;
    pull::ValueError error;
    std::string_view expected;
  } cases[] = {
      {raw(10, 5), {ValueErrorKind::unknown_entity, 2, 3, "y"}, "Left XML at line 2, column 8: the entity &y; is not declared"},
      {raw(20, 4), {ValueErrorKind::unclosed_reference, 0, 4, {}},
       "Left XML at line 2, column 17: the reference &amp has no ; at its end"},
      {raw(29, 6), {ValueErrorKind::invalid_character_reference, 0, 6, {}},
       "Left XML at line 2, column 26: a character reference is not the number of a character, as &#65; and &#x41; "
       "are"},
      {raw(40, 2), {ValueErrorKind::unclosed_reference, 0, 1, {}},
       "Left XML at line 2, column 37: write a lone & as &amp;: an & starts a reference such as &lt;"},
      {raw(10, 5), {ValueErrorKind::too_many_nested_entities, 1, 4, {}},
       "Left XML at line 2, column 7: too many nested entities in an attribute value"},
      {"&y;", {ValueErrorKind::unknown_entity, 1, 2, "y"}, "Left XML: the entity &y; is not declared"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error("Left", document, c.raw, c.error), c.expected) << c.raw;
}

TEST(XmlReadingErrors, ReferenceNames) {
  EXPECT_EQ(reference_name_after("&amp b", 0), "amp");
  EXPECT_EQ(reference_name_after("&#12 ", 0), "#12");
  // The two-byte letter is kept whole, and the hyphen ends the name.
  EXPECT_EQ(reference_name_after("&caf\xC3\xA9-x", 0), "caf\xC3\xA9");
  EXPECT_EQ(reference_name_after("& b", 0), "");
}

}  // namespace
}  // namespace quorvel::comparison::xml
