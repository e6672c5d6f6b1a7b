/*
 * Pins down the attribute walk and the decoding of values by table-driven cases. The walk helper
 * flattens a whole walk into strings, one for each attribute and a last one for an error, so a
 * case compares a tag with a plain list; error builds the matching error string. The value tests
 * call the decoding functions directly and compare either the resulting text or the kind and byte
 * range of the failure.
 */
#include "formats/xml/pull/attributes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::xml::pull {
namespace {

// "name=value" per attribute, then "error:kind@position" when the walk fails.
std::vector<std::string> walk(std::string_view tag) {
  Attributes attributes(tag);
  std::vector<std::string> out;
  while (auto next = attributes.next()) {
    if (!*next) {
      out.push_back("error:" + std::to_string(static_cast<int>(next->error().kind)) + "@" +
                    std::to_string(next->error().position));
      // An error ends the walk, so a further call has to give none rather than resume after the
      // bad attribute.
      EXPECT_FALSE(attributes.next().has_value());
      break;
    }
    const auto& a = **next;
    // The offsets must lead back to the same bytes as the views, which keeps positions usable for
    // pointing into the source.
    EXPECT_EQ(tag.substr(a.name_offset, a.name.size()), a.name);
    EXPECT_EQ(tag.substr(a.value_offset, a.value.size()), a.value);
    out.push_back(std::string(a.name) + "=" + std::string(a.value));
  }
  return out;
}

std::string error(AttributeErrorKind kind, std::size_t position) {
  return "error:" + std::to_string(static_cast<int>(kind)) + "@" + std::to_string(position);
}

TEST(PullAttributes, Walk) {
  // Tags are written without their angle brackets, so offset 0 is the element name. In "a b='1'
  // b='2'" the repeat is reported at 8, where the second name begins, while an unclosed value is
  // reported at its opening quotation mark, 4 in "a b='1".
  const struct {
    std::string_view tag;
    std::vector<std::string> expected;
  } cases[] = {
      {"a", {}},
      {"a ", {}},
      {"a b='1'", {"b=1"}},
      {"a b = \"x y\"  c='' ", {"b=x y", "c="}},
      {"a\nb='1'\tp:c='2'", {"b=1", "p:c=2"}},
      {"a b", {error(AttributeErrorKind::missing_equals, 2)}},
      {"a b c='1'", {error(AttributeErrorKind::missing_equals, 2)}},
      {"a b=", {error(AttributeErrorKind::missing_value, 4)}},
      {"a b=1", {error(AttributeErrorKind::unquoted_value, 4)}},
      {"a b='1", {error(AttributeErrorKind::unclosed_value, 4)}},
      {"a b='1' b='2'", {"b=1", error(AttributeErrorKind::duplicate, 8)}},
      {"a ='1'", {error(AttributeErrorKind::missing_name, 2)}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.tag), c.expected) << c.tag;
}

TEST(PullAttributes, DuplicatesAmongManyAttributes) {
  std::string tag = "a";
  for (int i = 0; i < 1000; ++i) tag += " n" + std::to_string(i) + "='v'";
  EXPECT_EQ(walk(tag).size(), 1000u);
  tag += " n999='again'";
  const auto walked = walk(tag);
  ASSERT_EQ(walked.size(), 1001u);
  // The appended text is 13 bytes long with its leading space, so the repeated name starts 12
  // bytes before the end of the tag.
  EXPECT_EQ(walked.back(), error(AttributeErrorKind::duplicate, tag.size() - 12));
}

TEST(PullAttributes, RepeatsAreFoundWhereverTheNamesAreHeld) {
  // The first names are held in the walk, later ones in its table, which grows: a repeat of
  // either kind is found at the repeat, and names that only begin alike are no repeats.
  for (const int count : {17, 64, 5000}) {
    std::string tag = "a";
    for (int i = 0; i < count; ++i) {
      tag += i % 3 == 0 ? "\n" : " ";
      tag += "n" + std::to_string(i) + (i % 2 == 0 ? "='v'" : " =\t\"v\"");
    }
    ASSERT_EQ(walk(tag).size(), static_cast<std::size_t>(count)) << count;
    // With 16 names held in the walk, 0 and 15 are the first and last of those, and count - 1 is
    // the newest name in the table. For a count of 17 that is index 16, the first one past the
    // limit.
    for (const int repeated : {0, 15, count / 2, count - 1}) {
      const std::string again = tag + " n" + std::to_string(repeated) + "='w'";
      const auto walked = walk(again);
      ASSERT_EQ(walked.size(), static_cast<std::size_t>(count) + 1) << count << " " << repeated;
      EXPECT_EQ(walked.back(), error(AttributeErrorKind::duplicate, tag.size() + 1)) << count << " " << repeated;
    }
    EXPECT_EQ(walk(tag + " n" + std::to_string(count) + "='w'").size(), static_cast<std::size_t>(count) + 1);
  }
}

TEST(PullAttributes, ErrorDescriptions) {
  EXPECT_EQ((AttributeError{AttributeErrorKind::missing_equals, 0}.description()), "an attribute name is not followed by =");
  EXPECT_EQ((AttributeError{AttributeErrorKind::missing_value, 0}.description()),
            "an attribute has = but no value in quotation marks");
  EXPECT_EQ((AttributeError{AttributeErrorKind::unquoted_value, 0}.description()),
            "an attribute value is not in quotation marks; put it in quotation marks after its =");
  EXPECT_EQ((AttributeError{AttributeErrorKind::unclosed_value, 0}.description()),
            "the quotation mark of an attribute value is never closed; add the closing one");
  EXPECT_EQ((AttributeError{AttributeErrorKind::duplicate, 0}.description()), "an element gives an attribute twice");
}

TEST(PullValues, Normalization) {
  // A named callable, because the lookup borrows it and it has to live through the calls below.
  const auto entities = [](std::string_view name) -> std::optional<std::string_view> {
    if (name == "e") return "v";
    if (name == "tab") return "a\tb";
    return std::nullopt;
  };
  const struct {
    std::string_view raw;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"a\r\nb\rc\nd\te  f", "a b c d e  f"},
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&#65;&#x41;&#+65;&#x+41;&#xe9;", "AAAA\xC3\xA9"},
      {"&#0;", std::string(1, '\0')},
      {"x&e;y", "xvy"},
  };
  for (const auto& c : cases) {
    const auto value = normalize_attribute_value(c.raw, entities);
    // A fatal check, so a failed case leaves the test before the value is dereferenced.
    ASSERT_TRUE(value) << c.raw;
    EXPECT_EQ(*value, c.expected) << c.raw;
  }
  const struct {
    std::string_view raw;
    ValueErrorKind kind;
    std::size_t begin;
    // The range is half open. For "a&x;" it covers just the name, 2 to 3, while a bad character
    // reference is covered from its "&" through its ";". The entity tab is found, but its text
    // holds a tab and is refused.
    std::size_t end;
  } failures[] = {
      {"a&x;", ValueErrorKind::unknown_entity, 2, 3},
      {"a&amp b", ValueErrorKind::unclosed_reference, 1, 5},
      {"&", ValueErrorKind::unclosed_reference, 0, 1},
      {"&#X41;", ValueErrorKind::invalid_character_reference, 0, 6},
      {"&#xD800;", ValueErrorKind::invalid_character_reference, 0, 8},
      {"&#x110000;", ValueErrorKind::invalid_character_reference, 0, 10},
      {"&#99999999999;", ValueErrorKind::invalid_character_reference, 0, 14},
      {"&#;", ValueErrorKind::invalid_character_reference, 0, 3},
      {"&tab;", ValueErrorKind::too_many_nested_entities, 0, 5},
      {"ab\xff", ValueErrorKind::not_utf8, 2, 3},
  };
  for (const auto& f : failures) {
    const auto value = normalize_attribute_value(f.raw, entities);
    ASSERT_FALSE(value) << f.raw;
    EXPECT_EQ(value.error().kind, f.kind) << f.raw;
    EXPECT_EQ(value.error().begin, f.begin) << f.raw;
    EXPECT_EQ(value.error().end, f.end) << f.raw;
  }
  EXPECT_EQ(normalize_attribute_value("&x;").error().description(), "the entity &x; is not declared");
  EXPECT_EQ(normalize_attribute_value("&tab;", entities).error().description(),
            "too many nested entities in an attribute value");
}

TEST(PullValues, UnescapeKeepsLineBreaks) {
  EXPECT_EQ(*unescape("a&amp;\r\n\tb"), "a&\r\n\tb");
  EXPECT_FALSE(unescape("a&b"));
}

TEST(PullValues, Decode) {
  EXPECT_EQ(*decode("caf\xC3\xA9"), "caf\xC3\xA9");
  // The last byte opens a two-byte sequence that the input cuts short, so the offset is that of
  // the opening byte, 2, and not the end of the input.
  const auto failed = decode("ab\xC3");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().offset, 2u);
  EXPECT_EQ(failed.error().description(), "cannot decode input using UTF-8: invalid byte sequence at offset 2");
}

}  // namespace
}  // namespace quorvel::comparison::xml::pull
