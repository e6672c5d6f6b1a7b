/*
 * Checks how single Word property elements change run and paragraph properties, and how the shared
 * text readings treat edge cases. Two helpers take a tag as its name and attributes without angle
 * brackets, apply it to empty or given properties and return the result. Starting from properties
 * that are already set lets a test tell an element that clears a value from one that leaves it
 * alone.
 */
#include "formats/office/formatting/word_properties.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

// The run properties one element gives, applied to `start`.
RunProperties run_element(std::string_view tag, RunProperties start = {}) {
  // The pool ends with this call while the result lives on, so the tests rely on a SharedText
  // outliving the pool that made it.
  TextPool pool;
  // Without a space, find gives npos and the whole tag is the name, as for "w:b".
  const std::string_view name = tag.substr(0, tag.find(' '));
  apply_word_run(start, tag, local_part(name), pool);
  return start;
}

ParagraphProperties paragraph_element(std::string_view tag, ParagraphProperties start = {}) {
  TextPool pool;
  const std::string_view name = tag.substr(0, tag.find(' '));
  apply_word_paragraph(start, tag, local_part(name), pool);
  return start;
}

TEST(WordRunProperties, TogglesHeedTheirValueWithCase) {
  EXPECT_EQ(run_element("w:b").bold, true);
  EXPECT_EQ(run_element("w:b w:val=\"0\"").bold, false);
  // Off values are matched with case, so "False" here and "OFF" below count as on.
  EXPECT_EQ(run_element("w:b w:val=\"False\"").bold, true);
  EXPECT_EQ(run_element("w:b w:val=\"false\"").bold, false);
  EXPECT_EQ(run_element("w:i w:val=\"off\"").italic, false);
  EXPECT_EQ(run_element("w:u w:val=\"none\"").underline, false);
  // Underline is read as a toggle: a line style other than an off value just means underlined.
  EXPECT_EQ(run_element("w:u w:val=\"double\"").underline, true);
  EXPECT_EQ(run_element("w:strike w:val=\"OFF\"").strike, true);
  EXPECT_EQ(run_element("w:dstrike").double_strike, true);
}

TEST(WordRunProperties, SizesColoursStylesFontsHighlightsAndPositions) {
  EXPECT_EQ(run_element("w:sz w:val=\" 24 \"").size, FontSize::half_points(24));
  EXPECT_EQ(run_element("w:sz w:val=\"+24\"").size, FontSize::half_points(24));
  // A sign, a fraction, a value one above the 32-bit maximum and a missing value are each refused,
  // and the size set before stays.
  for (const std::string_view refused : {"w:sz w:val=\"-2\"", "w:sz w:val=\"12.5\"", "w:sz w:val=\"4294967296\"", "w:sz"}) {
    RunProperties before;
    before.size = FontSize::half_points(30);
    EXPECT_EQ(run_element(refused, before).size, FontSize::half_points(30)) << refused;
  }
  EXPECT_EQ(run_element("w:color w:val=\"#ff00aa\"").color, SharedText("FF00AA"));
  EXPECT_EQ(run_element("w:color w:val=\"AUTO\"").color, SharedText("auto"));
  EXPECT_EQ(run_element("w:color").color, std::nullopt);

  RunProperties styled;
  styled.style = SharedText("Strong");
  // A missing value clears the style here, unlike the size above.
  EXPECT_EQ(run_element("w:rStyle", styled).style, std::nullopt);
  EXPECT_EQ(run_element("w:rStyle w:val=\"Emphasis\"").style, SharedText("Emphasis"));

  // The ascii attribute decides over the hAnsi one in this line and the next, whether it gives a
  // font name or a theme reference. The flag of Font::theme is true for the major font.
  EXPECT_EQ(run_element("w:rFonts w:hAnsiTheme=\"majorHAnsi\" w:ascii=\"Arial\"").font, Font::named(SharedText("Arial")));
  EXPECT_EQ(run_element("w:rFonts w:hAnsi=\"Arial\" w:asciiTheme=\"minorHAnsi\"").font, Font::theme(false));
  EXPECT_EQ(run_element("w:rFonts w:asciiTheme=\"majorEastAsia\"").font, Font::theme(true));
  EXPECT_EQ(run_element("w:rFonts w:hAnsiTheme=\"major\"").font, Font::theme(true));
  EXPECT_EQ(run_element("w:rFonts w:eastAsia=\"SimSun\"").font, std::nullopt);

  EXPECT_EQ(run_element("w:highlight w:val=\"darkBlue\"").highlight, std::optional<SharedText>(SharedText("000080")));
  RunProperties highlighted;
  highlighted.highlight = std::optional<SharedText>(SharedText("FFFF00"));
  // The highlight is an optional within an optional: the outer one says that it was stated, the
  // inner one holds the colour. "none" and the unknown "Yellow" (names match with case) both state
  // that there is no highlight, replacing the yellow set before.
  for (const std::string_view none : {"w:highlight w:val=\"none\"", "w:highlight w:val=\"Yellow\""}) {
    const auto result = run_element(none, highlighted).highlight;
    // This must be an ASSERT, since the next line dereferences the outer optional.
    ASSERT_TRUE(result) << none;
    EXPECT_FALSE(*result) << none;
  }
  // Without a value the earlier highlight stays, whereas the position below falls back to the
  // baseline.
  EXPECT_EQ(run_element("w:highlight", highlighted).highlight, highlighted.highlight);

  RunProperties raised;
  raised.vertical = VerticalPosition::Superscript;
  EXPECT_EQ(run_element("w:vertAlign", raised).vertical, VerticalPosition::Baseline);
  EXPECT_EQ(run_element("w:vertAlign w:val=\"subscript\"").vertical, VerticalPosition::Subscript);
  EXPECT_EQ(run_element("w:vertAlign w:val=\"superscript\"").vertical, VerticalPosition::Superscript);
  EXPECT_EQ(run_element("w:caps").bold, std::nullopt);
}

TEST(WordParagraphProperties, AlignmentLevelNumberingAndStyle) {
  EXPECT_EQ(paragraph_element("w:jc w:val=\"center\"").alignment, ALIGN_CENTER);
  EXPECT_EQ(paragraph_element("w:jc w:val=\"end\"").alignment, ALIGN_END);
  EXPECT_EQ(paragraph_element("w:jc w:val=\"distribute\"").alignment, ALIGN_JUSTIFY);
  EXPECT_EQ(paragraph_element("w:jc w:val=\"start\"").alignment, ALIGN_START);
  ParagraphProperties centred;
  centred.alignment = ALIGN_CENTER;
  EXPECT_EQ(paragraph_element("w:jc", centred).alignment, std::nullopt);
  EXPECT_EQ(paragraph_element("w:ilvl w:val=\"256\"").level, std::nullopt);
  EXPECT_EQ(paragraph_element("w:ilvl w:val=\"2\"").level, 2);
  // The id keeps its spaces, so it finds a numbering instance only when that id is written the
  // same way.
  EXPECT_EQ(paragraph_element("w:numId w:val=\" 3 \"").num_id, SharedText(" 3 "));
  EXPECT_EQ(paragraph_element("w:pStyle w:val=\"Heading1\"").style, SharedText("Heading1"));
}

TEST(WordProperties, SharedReadings) {
  EXPECT_EQ(parse_level(" +07 "), 7);
  // A minus sign is refused even where the value would be zero.
  EXPECT_EQ(parse_level("-0"), std::nullopt);
  EXPECT_EQ(parse_level("+"), std::nullopt);
  EXPECT_EQ(parse_level(""), std::nullopt);
  EXPECT_EQ(parse_level("255"), 255);
  EXPECT_EQ(parse_start("4294967295"), 4'294'967'295U);
  EXPECT_EQ(parse_start("4294967296"), std::nullopt);
  EXPECT_EQ(parse_start("1e3"), std::nullopt);

  const std::string_view open[] = {"document", "body", "p"};
  EXPECT_TRUE(within(open, {"body", "p"}));
  EXPECT_FALSE(within(open, {"p", "body"}));
  // A path longer than the open names cannot match and must not be compared past their beginning.
  EXPECT_FALSE(within(std::span<const std::string_view>(open, 1), {"body", "document"}));

  EXPECT_EQ(colour_value(" ##ff0000 "), "FF0000");
  EXPECT_EQ(colour_value("FF0000"), "FF0000");
  EXPECT_EQ(colour_value("#Auto"), "auto");
  EXPECT_EQ(colour_value("#"), "");
  EXPECT_EQ(highlight_name("FFFF00"), "yellow");
  EXPECT_EQ(highlight_name("000080"), "dark blue");
  EXPECT_EQ(highlight_name("auto"), "#auto");
  // The table is matched with case, so the colour has to be in upper case already, as colour_value
  // leaves it.
  EXPECT_EQ(highlight_name("ffff00"), "#ffff00");

  EXPECT_EQ(attribute("w:b w:val=\"a&amp;b&#x41;\tc\"", "val"), "a&bA c");
  EXPECT_EQ(attribute("w:b w:val=\"&nbsp;\"", "val"), std::nullopt);
  // The prefix is ignored, so the first "val" wins whatever its namespace.
  EXPECT_EQ(attribute("w:b x:val=\"first\" w:val=\"second\"", "val"), "first");
  EXPECT_EQ(attribute("w:b w:Val=\"x\"", "val"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
