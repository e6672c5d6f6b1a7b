/*
 * Checks OpenDocument formatting both end to end and function by function. The end-to-end tests
 * build small parts from strings, pass them through odt_read and look at the resulting lines, runs
 * and list items. The others call the size, name, property and style functions directly, mostly at
 * the borders between accepted and refused input. Tests that go through odt_read share its order
 * of lines: those of the content part come first, then those of headers and footers.
 */
#include "formats/office/formatting/opendocument.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

// The first argument lands among the automatic styles and the second in the text body, both as raw
// markup.
std::string odt_content_part(std::string_view automatic, std::string_view body) {
  return "<office:document-content><office:automatic-styles>" + std::string(automatic) +
         "</office:automatic-styles><office:body><office:text>" + std::string(body) +
         "</office:text></office:body></office:document-content>";
}

// Sections left out stay empty but are still written, so the part keeps its shape. Headers and
// footers go in through the master section.
std::string odt_styles_part(std::string_view styles, std::string_view automatic = {}, std::string_view master = {}) {
  return "<office:document-styles><office:styles>" + std::string(styles) + "</office:styles><office:automatic-styles>" +
         std::string(automatic) + "</office:automatic-styles><office:master-styles>" + std::string(master) +
         "</office:master-styles></office:document-styles>";
}

// The second member holds, for each line, the format of its first run, under the same index as the
// line.
struct OdtRead {
  Formatting formatting;
  std::vector<RunFormat> first_formats;
};

// Runs the whole path: both parts into styles, then one tracker for each part. The styles part is
// read and walked only when it is not empty.
OdtRead odt_read(std::string_view content, std::string_view styles = {}) {
  TextPool pool;
  // Large enough that the small documents of these tests do not run out.
  TextBudget budget(10'000'000);
  const OpenDocumentStyles read_styles = OpenDocumentStyles::read(
      content, styles.empty() ? std::nullopt : std::optional(styles), pool, budget);
  LineBuilder builder;
  {
    // This tracker is for the content part, so it sees that part's automatic styles; the one below
    // sees those of the styles part. Both feed the same builder, which is why their lines end up
    // in one list.
    OpenDocumentTracker tracker(read_styles, false, pool, budget);
    read_part_lines(content, {}, tracker, builder);
  }
  if (!styles.empty()) {
    OpenDocumentTracker tracker(read_styles, true, pool, budget);
    const std::string_view furniture[] = {"header", "header-left", "header-first", "footer", "footer-left", "footer-first"};
    read_part_lines(styles, furniture, tracker, builder);
  }
  OdtRead read{std::move(builder).finish(), {}};
  // Takes the first run of every line, so a document used here must not produce a line without
  // runs.
  for (const Line& line : read.formatting.lines) read.first_formats.push_back(read.formatting.formats[line.runs.front().format]);
  return read;
}

// The styled span splits "a b" into "a " with two characters and "b" with one. A span without a
// style resolves to the format around it, so the second paragraph stays one run of three.
TEST(OpenDocumentTracker, ASpanWithItsOwnStyleStartsARun) {
  const auto styled = odt_read(odt_content_part("<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>",
                                            "<text:p>a <text:span text:style-name=\"T1\">b</text:span></text:p>"
                                            "<text:p>a <text:span>b</text:span></text:p>"));
  const auto& lines = styled.formatting.lines;
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].text, "a b");
  ASSERT_EQ(lines[0].runs.size(), 2U);
  EXPECT_EQ(lines[0].runs[0].length, 2U);
  EXPECT_EQ(lines[0].runs[1].length, 1U);
  EXPECT_TRUE(styled.formatting.formats[lines[0].runs[1].format].bold);
  // Comparing with the index from the first line also shows that equal formats share one entry
  // across lines.
  EXPECT_EQ(lines[1].runs, (std::vector<FormatRun>{{lines[0].runs[0].format, 3}}));
}

TEST(OpenDocumentTracker, StyleChainsResolveSizesAndParagraphs) {
  // P1 is automatic and builds on a common style from the other part, so the chain has to cross
  // parts. The font declaration stands after the default style that uses it, which works only if
  // fonts are collected beforehand.
  const auto read = odt_read(
      odt_content_part("<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Text_20_body\">"
                   "<style:paragraph-properties fo:text-align=\"center\"/></style:style>"
                   "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>",
                   "<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">x</text:span></text:p>"
                   "<text:p><text:span text:style-name=\"T1\">y</text:span></text:p>"
                   "<text:h text:style-name=\"Heading_20_1\">z</text:h>"
                   "<text:p text:style-name=\"Standard\">w</text:p>"),
      odt_styles_part("<style:default-style style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"justify\"/>"
                  "<style:text-properties style:font-name=\"Body\"/></style:default-style>"
                  "<style:style style:name=\"Text_20_body\" style:display-name=\"Text body\" style:family=\"paragraph\">"
                  "<style:text-properties fo:font-size=\"12pt\"/></style:style>"
                  "<style:style style:name=\"Heading_20_1\" style:family=\"paragraph\"/>"
                  "<style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
                  "<style:font-face style:name=\"Body\" svg:font-family=\"'Book Face', serif\"/>"));
  const auto& lines = read.formatting.lines;
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_TRUE(read.first_formats[0].bold);
  // 12pt is 24 half points, inherited by the span from the paragraph style's parent.
  EXPECT_EQ(read.first_formats[0].size, 24U);
  EXPECT_EQ(read.first_formats[0].font, SharedText("Book Face"));
  // The second paragraph has no style, and the defaults set a font but no size, so none is
  // reported.
  EXPECT_EQ(read.first_formats[1].size, std::nullopt);
  // The shown name comes from the common parent, not from the automatic P1.
  EXPECT_EQ(lines[0].paragraph.style, SharedText("Text body"));
  EXPECT_FALSE(lines[0].paragraph.default_style);
  // P1's own alignment beats the justified default, which the second paragraph keeps.
  EXPECT_EQ(lines[0].paragraph.alignment, ALIGN_CENTER);
  EXPECT_FALSE(lines[1].paragraph.style);
  EXPECT_TRUE(lines[1].paragraph.default_style);
  EXPECT_EQ(lines[1].paragraph.alignment, ALIGN_JUSTIFY);
  // There is no display name here, so the name is decoded from the key: "_20_" is a space.
  EXPECT_EQ(lines[2].paragraph.style, SharedText("Heading 1"));
  EXPECT_EQ(lines[3].paragraph.style, SharedText("Standard"));
  // "Standard" is reported as a style and still counts as a default one.
  EXPECT_TRUE(lines[3].paragraph.default_style);
}

TEST(OpenDocumentTextProperties, EachAttribute) {
  TextPool pool;
  const FontDeclarations fonts{{"Sans", SharedText("Liberation Sans")}};
  // The starting properties are taken by value, so each check begins afresh and no attribute leaks
  // into the next. The text passed on begins with the element name, as a tag does.
  const auto applied = [&](std::string_view attributes, RunProperties start = {}) {
    apply_opendocument(start, "style:text-properties " + std::string(attributes), fonts, pool);
    return start;
  };
  // 600 is the lowest numeric weight that is bold. 500 gives an explicit false, not an unset
  // value.
  EXPECT_EQ(applied("fo:font-weight=\"600\"").bold, true);
  EXPECT_EQ(applied("fo:font-weight=\"500\"").bold, false);
  EXPECT_EQ(applied("fo:font-weight=\"normal\"").bold, false);
  EXPECT_EQ(applied("fo:font-weight=\"bold\"").bold, true);
  EXPECT_EQ(applied("fo:font-style=\"oblique\"").italic, true);
  EXPECT_EQ(applied("style:text-underline-style=\"solid\"").underline, true);
  EXPECT_EQ(applied("style:text-underline-style=\"none\"").underline, false);
  EXPECT_EQ(applied("style:text-line-through-style=\"solid\"").strike, true);
  EXPECT_EQ(applied("style:text-position=\"super 58%\"").vertical, VerticalPosition::Superscript);
  // The sign of the first number decides, and the second number has no effect.
  EXPECT_EQ(applied("style:text-position=\"-33% 100%\"").vertical, VerticalPosition::Subscript);
  EXPECT_EQ(applied("style:text-position=\"0% 100%\"").vertical, VerticalPosition::Baseline);
  EXPECT_EQ(applied("fo:color=\"#ff0000\"").color, SharedText("FF0000"));
  EXPECT_EQ(applied("style:use-window-font-color=\"true\"").color, SharedText("auto"));
  RunProperties highlighted;
  highlighted.highlight = std::optional<SharedText>(SharedText("FFFF00"));
  const auto cleared = applied("fo:background-color=\"transparent\"", highlighted).highlight;
  // Two steps, because the outer optional says that the attribute was given and the inner one that
  // there is no highlight.
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
  EXPECT_EQ(applied("fo:background-color=\"#ffff00\"").highlight, std::optional<SharedText>(SharedText("FFFF00")));
  EXPECT_EQ(applied("style:font-name=\"Sans\"").font, Font::named(SharedText("Liberation Sans")));
  // A font that is not declared keeps the name it was written with.
  EXPECT_EQ(applied("style:font-name=\"Other\"").font, Font::named(SharedText("Other")));
  EXPECT_EQ(applied("fo:font-family=\" 'Book Face', serif\"").font, Font::named(SharedText("Book Face")));
  // The name is compared as a whole, so a longer one that merely begins with "font-name" sets
  // nothing.
  EXPECT_EQ(applied("style:font-name-asian=\"Sans\"").font, std::nullopt);
  RunProperties sized;
  sized.size = FontSize::half_points(30);
  // A missing unit and a unit in capitals are both refused, and the size of 30 set beforehand
  // survives.
  EXPECT_EQ(applied("fo:font-size=\"12\"", sized).size, FontSize::half_points(30));
  EXPECT_EQ(applied("fo:font-size=\"12PT\"", sized).size, FontSize::half_points(30));
}

TEST(OpenDocumentSizes, UnitsPercentagesAndRefusals) {
  EXPECT_EQ(opendocument_size("12pt"), FontSize::half_points(24));
  EXPECT_EQ(opendocument_size("0.5in"), FontSize::half_points(72));
  // 28.346 points doubled are 56.69 half points, which round to 57; ten millimetres must come to
  // the same.
  EXPECT_EQ(opendocument_size("1cm"), FontSize::half_points(57));
  EXPECT_EQ(opendocument_size("10mm"), FontSize::half_points(57));
  EXPECT_EQ(opendocument_size("1pc"), FontSize::half_points(24));
  // Space is allowed before the number and before the unit. The doubled value 20.5 rounds up to
  // 21.
  EXPECT_EQ(opendocument_size(" 10.25 pt"), FontSize::half_points(21));
  EXPECT_EQ(opendocument_size("150%"), FontSize::percent(150));
  // Negative lengths are not refused but become 0.
  EXPECT_EQ(opendocument_size("-5pt"), FontSize::half_points(0));
  EXPECT_EQ(opendocument_size("1e300pt"), FontSize::half_points(LARGEST_SIZE));
  // 1e300 still fits a double, while 1e400 does not and goes through the range error branch. Both
  // must end at the largest size.
  EXPECT_EQ(opendocument_size("1e400pt"), FontSize::half_points(LARGEST_SIZE));
  // The refusals cover a missing unit, a unit in the wrong case, texts shorter than a unit, units
  // without a number, two decimal points, and "nan", which std::from_chars alone would accept.
  for (const std::string_view refused : {"12", "12PT", "t", "", "pt", "abcpt", "1.2.3pt", "nanpt", "%"})
    EXPECT_EQ(opendocument_size(refused), std::nullopt) << refused;
}

TEST(OpenDocumentNames, UnquotedFamiliesAndDecodedKeys) {
  // The text is cut at the comma first, which leaves the closing quote at the end, where it can be
  // stripped.
  EXPECT_EQ(unquoted("'Book Face', serif"), "Book Face");
  EXPECT_EQ(unquoted(" \"Mono\" "), "Mono");
  EXPECT_EQ(decoded_style_name("paragraph/Text_20_body"), "Text body");
  EXPECT_EQ(decoded_style_name("paragraph/Heading_20_1"), "Heading 1");
  // One underscore has no partner, so nothing is decoded.
  EXPECT_EQ(decoded_style_name("text/a_b"), "a_b");
  // A plus sign before the digits is accepted: 0x41 is "A".
  EXPECT_EQ(decoded_style_name("x/_+41_"), "A");
  // Seven characters are one too many for an escape, so the text stays as it is.
  EXPECT_EQ(decoded_style_name("x/_1234567_"), "_1234567_");
  // A surrogate is not a character of its own and is left undecoded.
  EXPECT_EQ(decoded_style_name("x/_d800_"), "_d800_");
  // The first two underscores enclose nothing, so the first is copied and the second opens the
  // escape for a space.
  EXPECT_EQ(decoded_style_name("x/__20_"), "_ ");
  EXPECT_EQ(decoded_style_name("NoSlash"), "NoSlash");
}

// Both parts define an automatic paragraph style P1, italic in one and bold in the other. Mixing
// up the two maps would give a line the wrong property, so each line is checked for the one it has
// and the one it lacks.
TEST(OpenDocumentStyles, EachPartUsesItsOwnAutomaticStyles) {
  TextPool pool;
  TextBudget budget(1'000'000);
  const std::string content = odt_content_part(
      "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:text-properties fo:font-style=\"italic\"/></style:style>",
      "<text:p text:style-name=\"P1\">body</text:p>");
  const std::string styles = odt_styles_part(
      "", "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:text-properties fo:font-weight=\"bold\"/></style:style>",
      "<style:master-page><style:header><text:p text:style-name=\"P1\">head</text:p></style:header></style:master-page>");
  const auto read = odt_read(content, styles);
  ASSERT_EQ(read.formatting.lines.size(), 2U);
  // The header line follows the body line, since the styles part is walked second.
  EXPECT_EQ(read.formatting.lines[1].text, "head");
  EXPECT_TRUE(read.first_formats[0].italic);
  EXPECT_FALSE(read.first_formats[0].bold);
  EXPECT_TRUE(read.first_formats[1].bold);
  EXPECT_FALSE(read.first_formats[1].italic);
}

// A and B name each other as parent. The chain has to end at the repeated key with both styles in
// it, rather than run on to the limit.
TEST(OpenDocumentStyles, LoopingChainsStop) {
  TextPool pool;
  TextBudget budget(1'000'000);
  const auto styles = OpenDocumentStyles::read(
      std::nullopt,
      odt_styles_part("<style:style style:name=\"A\" style:family=\"paragraph\" style:parent-style-name=\"B\"/>"
                  "<style:style style:name=\"B\" style:family=\"paragraph\" style:parent-style-name=\"A\"/>"),
      pool, budget);
  // Index 0 selects the automatic styles of the content part, which is absent here, so both styles
  // are found among the common ones.
  EXPECT_EQ(styles.chain(0, SharedText("paragraph/A")).size(), 2U);
  EXPECT_TRUE(styles.chain(0, SharedText("paragraph/Missing")).empty());
}

// Only the outermost list names L1, and the two lists nested in it take their levels from that
// style. The last pair of lists names none.
TEST(OpenDocumentLists, MarkersFromDisplayedLevelsAndTheNamedOuterList) {
  const std::string automatic =
      "<text:list-style style:name=\"L1\">"
      "<text:list-level-style-number text:level=\"1\" style:num-format=\"a\" text:start-value=\"3\"/>"
      "<text:list-level-style-number text:level=\"2\" style:num-format=\"1\" style:num-suffix=\".\" text:display-levels=\"2\"/>"
      "<text:list-level-style-bullet text:level=\"3\" text:bullet-char=\"*\"/>"
      "</text:list-style>";
  const auto read = odt_read(odt_content_part(automatic,
                                          "<text:list text:style-name=\"L1\"><text:list-item><text:p>one</text:p>"
                                          "<text:list><text:list-item><text:p>two</text:p>"
                                          "<text:list><text:list-item><text:p>three</text:p></text:list-item></text:list>"
                                          "</text:list-item></text:list></text:list-item></text:list>"
                                          "<text:list><text:list-item><text:list><text:list-item><text:p>bare</text:p>"
                                          "</text:list-item></text:list></text:list-item></text:list>"));
  const auto& lines = read.formatting.lines;
  ASSERT_EQ(lines.size(), 4U);
  // Format "a" starting at 3 gives the third letter.
  EXPECT_EQ(lines[0].paragraph.list, (ListItem{true, 1, SharedText("c")}));
  // Level 2 shows two levels: "c" from level 1, a point, its own "1" because no start value is
  // given, and then the suffix, another point.
  EXPECT_EQ(lines[1].paragraph.list, (ListItem{true, 2, SharedText("c.1.")}));
  // A bullet level is found but is not numbered, so it carries no marker.
  EXPECT_EQ(lines[2].paragraph.list, (ListItem{false, 3, std::nullopt}));
  // Without a named style the item still records its depth of 2 and counts as numbered, with no
  // marker.
  EXPECT_EQ(lines[3].paragraph.list, (ListItem{true, 2, std::nullopt}));
}

// Every level shows all levels above it, so the total length grows with the square of the depth.
// 3888 in lower-case Roman numerals has 15 letters, so the marker of level n has 15n letters and n
// - 1 points.
TEST(OpenDocumentLists, ComposedMarkersCountAgainstTheBudget) {
  std::string automatic = "<text:list-style style:name=\"L\">";
  for (int level = 1; level <= 200; ++level)
    automatic += "<text:list-level-style-number text:level=\"" + std::to_string(level) +
                 "\" style:num-format=\"i\" text:start-value=\"3888\" text:display-levels=\"255\"/>";
  automatic += "</text:list-style>";
  TextPool pool;
  // The first 34 markers come to 9486 characters and the 35th takes the sum to 10045, which is
  // past this budget.
  TextBudget small(10'000);
  OpenDocumentStyles::read(odt_content_part(automatic, ""), std::nullopt, pool, small);
  EXPECT_TRUE(small.exceeded());
  // All 200 markers together need 321400 characters, which fits here.
  TextBudget large(10'000'000);
  const auto styles = OpenDocumentStyles::read(odt_content_part(automatic, ""), std::nullopt, pool, large);
  EXPECT_FALSE(large.exceeded());
  // Asking for 255 levels at level 2 shows just the two that exist.
  EXPECT_EQ(styles.lists.at(SharedText("L")).at(2).number, SharedText("mmmdccclxxxviii.mmmdccclxxxviii"));
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
