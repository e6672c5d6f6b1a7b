/*
 * Exercises the path from property records to finished lines in the order the reader uses it. The
 * first tests overlay and resolve properties, the next feed characters straight into a builder,
 * and the last walk small XML parts with a tracker that always answers with the default formats.
 * With formatting held constant there, the walk tests can look at line texts and at the elements
 * reported.
 */
#include "formats/office/formatting/vocabulary.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

RunProperties sized_properties(FontSize size) {
  RunProperties properties;
  properties.size = size;
  return properties;
}

// Each case lays one size over another and checks what is left, covering a missing base, a missing
// top and both kinds on either side.
TEST(RunPropertiesOverlay, SetFieldsWinAndPercentagesScaleHalfPoints) {
  struct Case {
    std::optional<FontSize> base;
    std::optional<FontSize> top;
    std::optional<FontSize> expected;
  };
  const Case cases[] = {
      {FontSize::half_points(24), FontSize::percent(150), FontSize::half_points(36)},
      {std::nullopt, FontSize::percent(150), FontSize::percent(150)},
      {FontSize::percent(50), FontSize::percent(150), FontSize::percent(150)},
      {FontSize::half_points(24), std::nullopt, FontSize::half_points(24)},
      {FontSize::half_points(24), FontSize::half_points(30), FontSize::half_points(30)},
      {FontSize::half_points(21), FontSize::percent(50), FontSize::half_points(11)},
      // Hostile sizes are scaled in 64 bits instead of wrapping around 32, and saturate only
      // where the result itself does not fit.
      {FontSize::half_points(24), FontSize::percent(4'294'967'295U), FontSize::half_points(1'030'792'151U)},
      {FontSize::half_points(4'294'967'295U), FontSize::percent(4'294'967'295U), FontSize::half_points(LARGEST_SIZE)},
      {FontSize::half_points(4'294'967'295U), FontSize::percent(50), FontSize::half_points(2'147'483'648U)},
  };
  for (const Case& c : cases) {
    RunProperties base;
    base.size = c.base;
    RunProperties top;
    top.size = c.top;
    base.overlay(top);
    EXPECT_EQ(base.size, c.expected);
  }
  // The product, 10,000,000,000, no longer fits in 32 bits although the result does, so this fails
  // if the multiplication is narrowed.
  EXPECT_EQ(scaled_size(100'000'000, 100), 100'000'000U);
  // The exact result would be 4,294,967,300, just 5 above the largest size, so it saturates.
  EXPECT_EQ(scaled_size(429'496'730, 1'000), LARGEST_SIZE);
}

TEST(RunPropertiesOverlay, ExplicitNoHighlightCountsAsSetAndTheStyleStays) {
  RunProperties base;
  base.style = SharedText("Strong");
  base.bold = true;
  base.highlight = std::optional<SharedText>(SharedText("FFFF00"));
  RunProperties top;
  top.style = SharedText("Other");
  top.bold = false;
  // The outer optional is set and the inner one empty, which states that there is no highlight; a
  // wholly unset field would have kept FFFF00.
  top.highlight = std::optional<SharedText>();
  base.overlay(top);
  EXPECT_EQ(base.style, SharedText("Strong"));
  EXPECT_EQ(base.bold, false);
  // The outer value is asserted first, because the next line dereferences it.
  ASSERT_TRUE(base.highlight);
  EXPECT_FALSE(*base.highlight);
}

TEST(RunPropertiesResolve, DefaultsAndTheme) {
  RunProperties properties;
  properties.double_strike = true;
  properties.font = Font::theme(true);
  const Theme theme{SharedText("Cambria"), SharedText("Calibri")};
  const RunFormat word = properties.resolve(theme, true);
  EXPECT_TRUE(word.strike);
  EXPECT_EQ(word.font, SharedText("Cambria"));
  EXPECT_EQ(word.size, 20U);
  EXPECT_EQ(word.color, SharedText("auto"));
  EXPECT_FALSE(word.highlight);
  EXPECT_EQ(word.vertical, VerticalPosition::Baseline);
  properties.font = Font::theme(false);
  // The theme has no minor font here, so asking for it gives no font and not an empty name.
  EXPECT_EQ(properties.resolve(Theme{}, true).font, std::nullopt);
  EXPECT_EQ(properties.resolve(theme, true).font, SharedText("Calibri"));
  // The percentage is not applied to the default size: 150 percent gives 20 and not 30, and the
  // next line gets no size because no default is wanted.
  EXPECT_EQ(sized_properties(FontSize::percent(150)).resolve(Theme{}, true).size, 20U);
  EXPECT_EQ(sized_properties(FontSize::percent(150)).resolve(Theme{}, false).size, std::nullopt);
  EXPECT_EQ(sized_properties(FontSize::half_points(7)).resolve(Theme{}, false).size, 7U);
}

// Traces the collapsing across format changes: the leading spaces vanish, the space before b
// lengthens run 0 to 2, the one before c lengthens run 1 to 2, and the last space is dropped. The
// run lengths 2, 2 and 1 add up to the five characters of "a b c".
TEST(LineBuilder, CollapsesWhiteSpaceAndGivesTheSpaceTheFormatBefore) {
  LineBuilder builder;
  builder.push_text("  a", 0);
  builder.push_text(" \t\u00A0", 1);
  builder.push_text("b\u3000", 1);
  builder.push_text("c ", 0);
  builder.push_line(ParagraphFormat{});
  ASSERT_EQ(builder.lines().size(), 1U);
  EXPECT_EQ(builder.lines()[0].text, "a b c");
  EXPECT_EQ(builder.lines()[0].runs, (std::vector<FormatRun>{{0, 2}, {1, 2}, {0, 1}}));
  // A paragraph of white space alone adds no line, so the count stays at 1.
  builder.push_text(" \t ", 0);
  builder.push_line(ParagraphFormat{});
  EXPECT_EQ(builder.lines().size(), 1U);
}

TEST(LineBuilder, NumbersEachFormatOnce) {
  LineBuilder builder;
  RunFormat bold;
  bold.bold = true;
  EXPECT_EQ(builder.number(RunFormat{}), 0U);
  EXPECT_EQ(builder.number(bold), 1U);
  // Asking again for the first format returns its old number, even with another format added in
  // between.
  EXPECT_EQ(builder.number(RunFormat{}), 0U);
  builder.push_text("ab", 0);
  builder.push_text("c", 1);
  builder.push_text("d", 0);
  builder.push_line(ParagraphFormat{});
  // Two runs of one format around another: three runs, two table entries.
  EXPECT_EQ(builder.lines()[0].runs, (std::vector<FormatRun>{{0, 2}, {1, 1}, {0, 1}}));
  // The builder is moved because finish can only be called on an rvalue.
  EXPECT_EQ(std::move(builder).finish().formats.size(), 2U);
}

// A tracker that knows nothing: one format, the default paragraph.
class PlainTracker final : public Tracker {
 public:
  // Names are copied into strings, so the record does not depend on the part's text staying alive.
  void start(std::string_view, std::string_view local, std::span<const std::string_view>) override { started.emplace_back(local); }
  void end(std::string_view local) override { ended.emplace_back(local); }
  RunFormat run_format() override { return RunFormat{}; }
  ParagraphFormat paragraph() override { return ParagraphFormat{}; }
  std::vector<std::string> started;
  std::vector<std::string> ended;
};

std::vector<std::string> plain_part_lines(std::string_view part, std::span<const std::string_view> containers = {}) {
  LineBuilder builder;
  PlainTracker tracker;
  read_part_lines(part, containers, tracker, builder);
  std::vector<std::string> texts;
  for (const Line& line : builder.lines()) texts.push_back(line.text);
  return texts;
}

// In the first part the x lies outside any t and is dropped, the tab becomes the space in "a b",
// and the second paragraph holds only white space and gives no line.
TEST(ReadPartLines, WalksTextElementsReferencesAndSkippedElements) {
  // Text outside "t" elements is not read when the part has them.
  EXPECT_EQ(plain_part_lines("<w:p>x<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p><w:p><w:t> \t </w:t></w:p>"),
            std::vector<std::string>{"a b"});
  // An OpenDocument part has none: every text counts.
  EXPECT_EQ(plain_part_lines("<text:p>x<text:span>y</text:span><text:s/>z</text:p>"), std::vector<std::string>{"xy z"});
  // A reference that stands for no character adds nothing, and the text around it is kept.
  EXPECT_EQ(plain_part_lines("<p>&amp;&lt;&#x41;&bogus;&#65;</p>"), std::vector<std::string>{"&<AA"});
  // The deleted text and the title vanish with their content, while the text before them still
  // forms the line.
  EXPECT_EQ(plain_part_lines("<p>kept<delText>gone</delText><svg:title>t</svg:title><del><delText>x</delText></del></p>"),
            std::vector<std::string>{"kept"});
  // The root is itself a t, so all the text lies inside one. The row and not the cell ends the
  // line, which puts b and c together.
  EXPECT_EQ(plain_part_lines("<t><p>a</p><tbl><tr><tc>b</tc><tc>c</tc></tr></tbl><p><![CDATA[d]]></p></t>"),
            (std::vector<std::string>{"a", "b c", "d"}));
  // An empty skipped element is not skipped, and never ends a paragraph.
  EXPECT_EQ(plain_part_lines("<p>a<delText/>b<p/>c</p>"), std::vector<std::string>{"abc"});
}

TEST(ReadPartLines, ContainersKeepOnlyTheirText) {
  const std::string_view containers[] = {"header"};
  // The inner p ends the line "top" and the closing header ends "tail"; the paragraphs before and
  // after the header are not collected.
  EXPECT_EQ(plain_part_lines("<s><p>body</p><header><p>top</p>tail</header><p>more</p></s>", containers),
            (std::vector<std::string>{"top", "tail"}));
}

// One builder takes four parts. By the time the wrong end tag is met, "second" is already a
// finished line and must be taken back too, while "first" stays; the unclosed "fourth" leaves
// nothing behind for "fifth" to pick up.
TEST(ReadPartLines, MalformedPartTakesBackOnlyItsOwnLines) {
  LineBuilder builder;
  PlainTracker tracker;
  read_part_lines("<p>first</p>", {}, tracker, builder);
  read_part_lines("<p>second</p><p>third</b>", {}, tracker, builder);
  read_part_lines("<p>fourth", {}, tracker, builder);
  read_part_lines("<p>fifth</p>", {}, tracker, builder);
  std::vector<std::string> texts;
  for (const Line& line : builder.lines()) texts.push_back(line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "fifth"}));
}

TEST(ReadPartLines, TellsTheTrackerOfEveryElementButSkippedOnes) {
  LineBuilder builder;
  PlainTracker tracker;
  // The x inside instrText is not reported either. The empty r gets its end at once, so it closes
  // before p.
  read_part_lines("<p><r/><instrText><x/></instrText></p>", {}, tracker, builder);
  EXPECT_EQ(tracker.started, (std::vector<std::string>{"p", "r"}));
  EXPECT_EQ(tracker.ended, (std::vector<std::string>{"r", "p"}));
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
