/*
 * Feeds small hand-written styles, numbering and theme parts to WordStyles::read and checks the
 * lookups made on the result: style chains, list markers, theme fonts and shown style names. Each
 * test builds a map from part path to XML text, reads it with a TextPool of its own and queries
 * what comes back. Marker lookups also draw on a TextBudget, so the tests about cost look at what
 * is left of it or whether it was exceeded.
 */
#include "formats/office/formatting/word_styles.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

WordStyles word_styles_of(std::map<std::string, std::string> parts, TextPool& pool) {
  return WordStyles::read(parts, pool);
}

std::string word_styles_body(std::string_view body) { return "<w:styles>" + std::string(body) + "</w:styles>"; }

// Keeps the order of the chain. A style without a name shows as "?", so it still takes a place in
// the compared list.
std::vector<std::string> word_chain_names(const WordStyles& styles, std::string_view id) {
  std::vector<std::string> names;
  for (const WordStyle* style : styles.chain(SharedText(id))) names.emplace_back(style->name ? style->name->view() : "?");
  return names;
}

// Gives nothing both for a level that is not found and for one found without marker text, so tests
// that must tell the two apart call level() themselves. Each call has a fresh budget, so one
// lookup cannot use up another's.
std::optional<std::string> word_marker(const WordStyles& styles, std::string_view num_id, std::uint8_t level) {
  TextBudget budget(1'000'000);
  const auto found = styles.numbering.level(SharedText(num_id), level, budget);
  if (!found || !found->number) return std::nullopt;
  return std::string(found->number->view());
}

TEST(WordStylesRead, DefaultsStylesAndTheFirstDefinitionOfAnId) {
  TextPool pool;
  const WordStyles styles = word_styles_of(
      {{"word/styles.xml",
        word_styles_body("<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
                    "<w:pPrDefault><w:pPr><w:jc w:val=\"both\"/><w:numPr><w:ilvl w:val=\"1\"/></w:numPr></w:pPr></w:pPrDefault>"
                    "</w:docDefaults>"
                    "<w:style w:type=\"paragraph\" w:default=\"True\" w:styleId=\"A\"><w:name w:val=\"a\"/></w:style>"
                    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"B\"><w:name w:val=\"b\"/>"
                    "<w:rPr><w:b/></w:rPr><w:pPr><w:pStyle w:val=\"X\"/><w:numPr><w:numId w:val=\"4\"/></w:numPr></w:pPr></w:style>"
                    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"C\"><w:name w:val=\"c\"/></w:style>"
                    "<w:style w:styleId=\"B\"><w:name w:val=\"second b\"/></w:style>"
                    "<w:style><w:name w:val=\"no id\"/></w:style>")}},
      pool);
  // Three styles claim to be the default. "True" on A does not count while "1" does, and of B and
  // C, both marked "1", the first one wins.
  EXPECT_EQ(styles.default_paragraph_style, SharedText("B"));
  EXPECT_EQ(styles.run_defaults.size, FontSize::half_points(22));
  EXPECT_EQ(styles.paragraph_defaults.alignment, ALIGN_JUSTIFY);
  // The defaults give a list level without any list id; the level is kept on its own.
  EXPECT_EQ(styles.paragraph_defaults.level, 1);
  // The id B is defined twice. The later definition, named "second b", must not replace or add to
  // the first.
  const WordStyle& b = styles.styles.at(SharedText("B"));
  EXPECT_EQ(b.name, SharedText("b"));
  EXPECT_EQ(b.run.bold, true);
  EXPECT_EQ(b.paragraph.style, SharedText("X"));
  EXPECT_EQ(b.paragraph.num_id, SharedText("4"));
  EXPECT_EQ(styles.styles.at(SharedText("")).name, SharedText("no id"));
}

TEST(WordStylesRead, NoStylePartAndAMalformedOne) {
  TextPool pool;
  const WordStyles none = word_styles_of({}, pool);
  EXPECT_TRUE(none.styles.empty());
  EXPECT_FALSE(none.default_paragraph_style);
  EXPECT_TRUE(none.chain(SharedText("Normal")).empty());
  // The last end tag does not match its start tag. Nothing read before it survives, not even the
  // run defaults, which were complete by then; a numbering part in the same state keeps its
  // records.
  const WordStyles broken = word_styles_of(
      {{"word/styles.xml",
        "<w:styles><w:docDefaults><w:rPrDefault><w:rPr><w:b/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"></w:style></w:sty>"}},
      pool);
  EXPECT_TRUE(broken.styles.empty());
  EXPECT_FALSE(broken.default_paragraph_style);
  EXPECT_EQ(broken.run_defaults, RunProperties{});
}

TEST(WordStylesChain, CyclesLongChainsAndMissingParents) {
  // A and B are based on each other, and the parent of C is not defined.
  std::string body = "<w:style w:styleId=\"A\"><w:name w:val=\"A\"/><w:basedOn w:val=\"B\"/></w:style>"
                     "<w:style w:styleId=\"B\"><w:name w:val=\"B\"/><w:basedOn w:val=\"A\"/></w:style>"
                     "<w:style w:styleId=\"C\"><w:name w:val=\"C\"/><w:basedOn w:val=\"Missing\"/></w:style>";
  // s0 is based on s1, s1 on s2 and so on up to s39, whose parent s40 does not exist. That makes
  // 40 linked styles, more than a chain may hold.
  for (int i = 0; i < 40; ++i)
    body += "<w:style w:styleId=\"s" + std::to_string(i) + "\"><w:name w:val=\"" + std::to_string(i) +
            "\"/><w:basedOn w:val=\"s" + std::to_string(i + 1) + "\"/></w:style>";
  TextPool pool;
  const WordStyles styles = word_styles_of({{"word/styles.xml", word_styles_body(body)}}, pool);
  // A chain runs from the farthest ancestor to the style itself, so that overlaying it in order
  // lets the style win. From A the walk goes to B, meets A again and stops, which gives B, A.
  EXPECT_EQ(word_chain_names(styles, "A"), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(word_chain_names(styles, "B"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(word_chain_names(styles, "C"), (std::vector<std::string>{"C"}));
  const auto long_chain = word_chain_names(styles, "s0");
  ASSERT_EQ(long_chain.size(), STYLE_CHAIN_LIMIT);
  // The walk from s0 keeps s0 to s31, which makes 32 styles, and lists them farthest first. What
  // the limit cuts off is the far end, s32 to s39, never the style asked for.
  EXPECT_EQ(long_chain.front(), "31");
  EXPECT_EQ(long_chain.back(), "0");
}

std::string word_numbering_body(std::string_view body) { return "<w:numbering>" + std::string(body) + "</w:numbering>"; }

TEST(WordNumbering, MarkersFromLevelTextsStartsAndOverrides) {
  TextPool pool;
  const WordStyles styles = word_styles_of(
      {{"word/numbering.xml",
        word_numbering_body("<w:abstractNum w:abstractNumId=\"1\">"
                       "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
                       "<w:lvl w:ilvl=\"1\"><w:start w:val=\"3\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.%2.\"/></w:lvl>"
                       "<w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"%1)\"/></w:lvl>"
                       "<w:lvl w:ilvl=\"3\"><w:numFmt/><w:lvlText w:val=\"%0 100% %%4 %\"/></w:lvl>"
                       "<w:lvl w:ilvl=\"4\"><w:numFmt w:val=\"upperRoman\"/><w:start w:val=\"x\"/><w:lvlText w:val=\"%4/%5/%9\"/></w:lvl>"
                       "<w:lvl w:ilvl=\"5\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl>"
                       "</w:abstractNum>"
                       "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"1\"/></w:num>"
                       "<w:num w:numId=\"8\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>"
                       "<w:num w:numId=\"9\"><w:abstractNumId w:val=\"404\"/></w:num>")}},
      pool);
  // Level 0 states no start, so it counts from 1.
  EXPECT_EQ(word_marker(styles, "7", 0), "1.");
  // "%1" takes the start of level 0, which is 1, and "%2" that of level 1, which is 3.
  EXPECT_EQ(word_marker(styles, "7", 1), "1.3.");
  // Instance 8 overrides the start of level 0 only, so "%1" becomes 5 while level 1 keeps its 3.
  EXPECT_EQ(word_marker(styles, "8", 1), "5.3.");
  TextBudget budget(1'000);
  const auto bullet = styles.numbering.level(SharedText("7"), 2, budget);
  ASSERT_TRUE(bullet);
  // A bullet level is found but gives no marker, even though its level text holds "%1".
  EXPECT_FALSE(bullet->numbered);
  EXPECT_FALSE(bullet->number);
  // "%0", "100%", "%%4" and a last "%" are copied; level 3 has no format, so decimal.
  EXPECT_EQ(word_marker(styles, "7", 3), "%0 100% %1 %");
  // Level 4's start is not a number, so 1; level 8 has no record: decimal from 1.
  EXPECT_EQ(word_marker(styles, "7", 4), "1/I/1");
  // Level 5 has a number format but no level text: still a numbered level, only without a marker
  // to show.
  const auto without_text = styles.numbering.level(SharedText("7"), 5, budget);
  ASSERT_TRUE(without_text);
  EXPECT_TRUE(without_text->numbered);
  EXPECT_FALSE(without_text->number);
  // Three ways to find nothing: instance 9 points to a definition that does not exist, definition
  // 1 has no level 6, and there is no instance 404. A missing level counts as 1 only inside
  // another level's text, as "%9" did above.
  EXPECT_FALSE(styles.numbering.level(SharedText("9"), 0, budget));
  EXPECT_FALSE(styles.numbering.level(SharedText("7"), 6, budget));
  EXPECT_FALSE(styles.numbering.level(SharedText("404"), 0, budget));
}

TEST(WordNumbering, AMismatchedEndTagKeepsWhatWasRead) {
  TextPool pool;
  const WordStyles styles = word_styles_of(
      {{"word/numbering.xml",
        word_numbering_body("<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:lvlText w:val=\"(%1)\"/></w:lvl></w:abstractNum>"
                       "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:bad>")}},
      pool);
  // Both records were closed before the bad end tag, so they stay usable. The level has no format
  // and no start, hence decimal from 1.
  EXPECT_EQ(word_marker(styles, "1", 0), "(1)");
}

TEST(WordNumbering, OneMarkerPerLevelAndStartsHoweverManyInstancesShowIt) {
  // One long level text used by many instances: each distinct marker is made once and shared.
  const std::string pattern(100'000, 'x');
  std::string body = "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:lvlText w:val=\"" + pattern +
                     "%1\"/></w:lvl></w:abstractNum>";
  for (int i = 0; i < 2'000; ++i)
    body += "<w:num w:numId=\"" + std::to_string(i) + "\"><w:abstractNumId w:val=\"0\"/></w:num>";
  TextPool pool;
  const WordStyles styles = word_styles_of({{"word/numbering.xml", word_numbering_body(body)}}, pool);
  // Enough for nine markers of 100,001 bytes but not for ten, so 2,000 separate copies would
  // exceed it.
  TextBudget budget(1'000'000);
  const auto first = styles.numbering.level(SharedText("0"), 0, budget);
  for (int i = 1; i < 2'000; ++i) {
    const auto level = styles.numbering.level(SharedText(std::to_string(i)), 0, budget);
    ASSERT_TRUE(level && level->number);
    // Equal text would not be enough here; the instances must share one stored body.
    ASSERT_TRUE(level->number->same_body(*first->number));
  }
  // Only one marker is charged: 100,000 bytes of pattern and one for the digit that replaces "%1",
  // which leaves 899,999.
  EXPECT_EQ(budget.left(), 1'000'000 - pattern.size() - 1);
  EXPECT_FALSE(budget.exceeded());
}

TEST(WordNumbering, MarkersBeyondTheBudgetExceedIt) {
  std::string body = "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:lvlText w:val=\"" +
                     std::string(1'000, 'y') + "%1\"/></w:lvl></w:abstractNum>";
  // The starts run from 2 to 21, so no two instances share a marker and each one has to be made.
  for (int i = 0; i < 20; ++i)
    body += "<w:num w:numId=\"" + std::to_string(i) + "\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
            "<w:startOverride w:val=\"" + std::to_string(i + 2) + "\"/></w:lvlOverride></w:num>";
  TextPool pool;
  const WordStyles styles = word_styles_of({{"word/numbering.xml", word_numbering_body(body)}}, pool);
  // Four markers of 1,001 bytes come to 4,004 and fit; a fifth would need 5,005.
  TextBudget budget(5'000);
  for (int i = 0; i < 20; ++i) styles.numbering.level(SharedText(std::to_string(i)), 0, budget);
  EXPECT_TRUE(budget.exceeded());
}

TEST(WordTheme, MajorAndMinorLatinFonts) {
  TextPool pool;
  const WordStyles styles = word_styles_of(
      {{"word/theme",
        "<a:theme><a:themeElements><a:fontScheme><a:majorFont><a:latin typeface=\"\"/><a:ea typeface=\"X\"/></a:majorFont>"
        "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>"}},
      pool);
  // An empty typeface counts as no font, and the "ea" typeface beside it is not taken instead.
  EXPECT_FALSE(styles.theme.major);
  EXPECT_EQ(styles.theme.minor, SharedText("Calibri"));
}

TEST(WordStylesShownName, CapitalisedNameOrId) {
  TextPool pool;
  const WordStyles styles = word_styles_of(
      {{"word/styles.xml", word_styles_body("<w:style w:styleId=\"H\"><w:name w:val=\"heading 1\"/></w:style>"
                                       "<w:style w:styleId=\"Heading1\"/><w:style w:styleId=\"s\"><w:name w:val=\"\xC3\x9F\"/></w:style>")}},
      pool);
  // The name is shown with its first letter in upper case; a style without a name, or an id no
  // style defines, shows the id in the same way. The upper case of "ß" is two letters, so the
  // shown name can be longer than the stored one.
  EXPECT_EQ(styles.shown_name(SharedText("H")), SharedText("Heading 1"));
  EXPECT_EQ(styles.shown_name(SharedText("Heading1")), SharedText("Heading1"));
  EXPECT_EQ(styles.shown_name(SharedText("s")), SharedText("SS"));
  EXPECT_EQ(styles.shown_name(SharedText("undefined")), SharedText("Undefined"));
  // Asking twice must give the same stored body, not a second copy.
  EXPECT_TRUE(styles.shown_name(SharedText("H")).same_body(styles.shown_name(SharedText("H"))));
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
