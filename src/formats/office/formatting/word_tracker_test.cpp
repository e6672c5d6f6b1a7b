/*
 * Sends Word body XML through read_part_lines with a WordTracker and checks the run and paragraph
 * formats that end up on the lines. word_read covers the whole path: it reads the styles from the
 * given parts, lets the tracker follow the body and takes the finished Formatting from the
 * LineBuilder. word_style_parts wraps style and numbering fragments into the parts that word_read
 * expects.
 */
#include "formats/office/formatting/word_tracker.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::formatting {
namespace {

struct WordRead {
  Formatting formatting;
  // The format of each line's first run.
  std::vector<RunFormat> first_formats;
};

WordRead word_read(std::string_view body, std::map<std::string, std::string> parts = {}) {
  TextPool pool;
  TextBudget budget(1'000'000);
  const WordStyles styles = WordStyles::read(parts, pool);
  LineBuilder builder;
  WordTracker tracker(styles, pool, budget);
  read_part_lines("<w:document><w:body>" + std::string(body) + "</w:body></w:document>", {}, tracker, builder);
  WordRead read{std::move(builder).finish(), {}};
  // A run holds an index into the shared list of formats, which is looked up here. front() needs a
  // run on every line, so the paragraphs in these tests all carry text.
  for (const Line& line : read.formatting.lines) read.first_formats.push_back(read.formatting.formats[line.runs.front().format]);
  return read;
}

std::map<std::string, std::string> word_style_parts(std::string_view styles, std::string_view numbering = {}) {
  std::map<std::string, std::string> parts{{"word/styles.xml", "<w:styles>" + std::string(styles) + "</w:styles>"}};
  // Without numbering text the part is left out altogether rather than added empty.
  if (!numbering.empty()) parts.emplace("word/numbering.xml", "<w:numbering>" + std::string(numbering) + "</w:numbering>");
  return parts;
}

TEST(WordTracker, SizesComeFromTheDefaultParagraphStyleOverTheDefaults) {
  const auto read = word_read("<w:p><w:r><w:t>x</w:t></w:r></w:p>",
                              word_style_parts("<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"20\"/></w:rPr></w:rPrDefault></w:docDefaults>"
                                               "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:style>"));
  // The default paragraph style's 24 replaces the 20 of the document defaults, although the
  // paragraph names no style.
  EXPECT_EQ(read.first_formats.at(0).size, 24U);
  const auto bare = word_read("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  // With no parts at all, neither defaults nor styles state a size or colour, so these are the
  // values that resolving fills in.
  EXPECT_EQ(bare.first_formats.at(0).size, 20U);
  EXPECT_EQ(bare.first_formats.at(0).color, SharedText("auto"));
}

TEST(WordTracker, CharacterStylesOverParagraphStylesUnderTheRun) {
  const auto styles = word_style_parts(
      "<w:style w:type=\"character\" w:styleId=\"Base\"><w:rPr><w:i/></w:rPr></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:basedOn w:val=\"Base\"/><w:rPr><w:b/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"BoldPara\"><w:rPr><w:b/></w:rPr></w:style>");
  const auto read = word_read(
      "<w:p><w:r><w:rPr><w:rStyle w:val=\"Strong\"/><w:b w:val=\"0\"/></w:rPr><w:t>a</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"BoldPara\"/></w:pPr><w:r><w:rPr><w:b w:val=\"0\"/></w:rPr><w:t>b</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"BoldPara\"/><w:rPr><w:i/></w:rPr></w:pPr><w:r><w:t>c</w:t></w:r></w:p>",
      styles);
  ASSERT_EQ(read.first_formats.size(), 3U);
  // Italic comes from Base, through the basedOn of Strong. Bold comes from Strong itself and is
  // switched off again by the run's own "b" of 0.
  EXPECT_TRUE(read.first_formats[0].italic);
  EXPECT_FALSE(read.first_formats[0].bold);
  // The run's own "b" of 0 also beats bold from a paragraph style.
  EXPECT_FALSE(read.first_formats[1].bold);
  // The paragraph mark's own run properties touch no run.
  EXPECT_TRUE(read.first_formats[2].bold);
  EXPECT_FALSE(read.first_formats[2].italic);
}

TEST(WordTracker, ListItemsFromTheParagraphOrItsStyle) {
  const auto parts = word_style_parts(
      "<w:style w:type=\"paragraph\" w:styleId=\"Listed\"><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"3\"/></w:numPr></w:pPr></w:style>",
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2)\"/></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/></w:num>");
  const auto read = word_read(
      "<w:p><w:pPr><w:pStyle w:val=\"Listed\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr><w:r><w:t>out</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Listed\"/></w:pPr><w:r><w:t>styled</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:numPr><w:numId w:val=\"99\"/></w:numPr></w:pPr><w:r><w:t>undefined</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"255\"/><w:numId w:val=\"3\"/></w:numPr></w:pPr><w:r><w:t>deep</w:t></w:r></w:p>",
      parts);
  const auto& lines = read.formatting.lines;
  ASSERT_EQ(lines.size(), 4U);
  // The paragraph's own list id "0" hides the 3 from its style and takes it out of the list.
  EXPECT_FALSE(lines[0].paragraph.list);
  // Level 1 in the XML is reported as 2, as reported levels count from 1. "%2" is that level's
  // first number, 1, which is "a" in lower-case letters.
  EXPECT_EQ(lines[1].paragraph.list, (ListItem{true, 2, SharedText("a)")}));
  // No instance 99 exists. The paragraph still counts as a numbered item, at the first level and
  // without a marker.
  EXPECT_EQ(lines[2].paragraph.list, (ListItem{true, 1, std::nullopt}));
  // One more than 255 does not fit the level's type, so it stays 255; the definition has no such
  // level, hence no marker.
  EXPECT_EQ(lines[3].paragraph.list, (ListItem{true, 255, std::nullopt}));
}

TEST(WordTracker, StyleNamesAndTheDefaultFlag) {
  const auto parts = word_style_parts(
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"normal\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"/>");
  const auto read = word_read(
      "<w:p><w:r><w:t>plain</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t>named default</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"H1\"/></w:pPr><w:r><w:t>heading</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"H1\"/><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>right</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>by id</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"ghost\"/></w:pPr><w:r><w:t>undefined</w:t></w:r></w:p>",
      parts);
  const auto& lines = read.formatting.lines;
  ASSERT_EQ(lines.size(), 6U);
  // Adds the line's index to a failure message, since the six calls below share these three
  // checks.
  const auto expect_paragraph = [&](std::size_t i, std::string_view style, bool default_style, std::uint8_t alignment) {
    EXPECT_EQ(lines[i].paragraph.style, SharedText(style)) << i;
    EXPECT_EQ(lines[i].paragraph.default_style, default_style) << i;
    EXPECT_EQ(lines[i].paragraph.alignment, alignment) << i;
  };
  // Naming no style and naming the default style must come out alike.
  expect_paragraph(0, "Normal", true, ALIGN_START);
  expect_paragraph(1, "Normal", true, ALIGN_START);
  expect_paragraph(2, "Heading 1", false, ALIGN_CENTER);
  // The paragraph's own alignment beats the "center" of its style.
  expect_paragraph(3, "Heading 1", false, ALIGN_END);
  expect_paragraph(4, "Heading1", false, ALIGN_START);
  // An undefined style falls back to its id with a capital first letter. It is not the default
  // style, and nothing sets its alignment.
  expect_paragraph(5, "Ghost", false, ALIGN_START);
  const auto bare = word_read("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  // Without a styles part there is no default style to look up, so the fixed name "Normal" is
  // shown and the paragraph counts as default.
  EXPECT_EQ(bare.formatting.lines.at(0).paragraph.style, SharedText("Normal"));
  EXPECT_TRUE(bare.formatting.lines.at(0).paragraph.default_style);
}

TEST(WordTracker, RepeatedCombinationsShareOneFormat) {
  const auto read = word_read("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t></w:r><w:r><w:t> b </w:t></w:r>"
                              "<w:r><w:rPr><w:b/></w:rPr><w:t>c</w:t></w:r></w:p>"
                              "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>d</w:t></w:r></w:p>");
  const auto& lines = read.formatting.lines;
  ASSERT_EQ(lines.size(), 2U);
  // The spaces around "b" belong to the middle run and must survive, as they separate the words.
  EXPECT_EQ(lines[0].text, "a b c");
  EXPECT_EQ(lines[0].runs.size(), 3U);
  // The same bold combination in another paragraph, and again after a plain run, must give the
  // same index, not an equal format stored twice.
  EXPECT_EQ(lines[0].runs[0].format, lines[1].runs[0].format);
  EXPECT_EQ(lines[0].runs[0].format, lines[0].runs[2].format);
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
