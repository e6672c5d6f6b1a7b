/*
 * Checks the tidying of lines and the removal of HTML, Markdown, delimited fields and character
 * entities, through the functions that the prose header offers. Where a test holds a table, it
 * runs each input through one function and prints that input on failure, so a broken row can be
 * found without a debugger. Many rows pin down text that must stay as it is, which matters as much
 * as the text that changes.
 */
#include <gtest/gtest.h>

#include "formats/prose/prose.hpp"

namespace quorvel::comparison::document::prose {
namespace {

// The views point at string literals, which live as long as the program, so the tables own
// nothing.
struct Case {
  std::string_view in;
  std::string_view out;
};

TEST(ProseTidy, LineEndsAndFinalLineFeed) {
  EXPECT_EQ(tidy("a\r\nb\rc", Layout::Text, TextMarkup::plain(), false), "a\nb\nc");
  EXPECT_EQ(tidy("a\n", Layout::Text, TextMarkup::plain(), false), "a\n");
  EXPECT_EQ(tidy("", Layout::Text, TextMarkup::plain(), false), "");
  // Both lines tidy to nothing, the second because its zero width space is dropped, so no final
  // line feed is written either.
  EXPECT_EQ(tidy("  \n\u200B\n", Layout::Text, TextMarkup::plain(), false), "");
}

TEST(ProseTidy, SlideAndAnnotationLines) {
  // Only a bare marker is dropped once trimmed; the numbered one carries text and stays.
  EXPECT_EQ(tidy("  [slide]  \n[slide] 3\nText\n", Layout::Presentation, TextMarkup::plain(), true), "[slide] 3\nText\n");
  // "[alt text]" is not among the dropped markers. " [image] x" escapes because its leading space
  // defeats the prefix test, and tidying then removes that space.
  EXPECT_EQ(tidy("[comment] Fix this\n[hidden slide]\n[alt text] Logo\n [image] x\n[link] \nBody\n", Layout::WordProcessing,
                 TextMarkup::plain(), true),
            "[alt text] Logo\n[image] x\nBody\n");
  // Without the flag the lines stay.
  EXPECT_EQ(tidy("[comment] Fix this\n", Layout::WordProcessing, TextMarkup::plain(), false), "[comment] Fix this\n");
}

TEST(ProseTidy, RuleLinesOfTextSidesOnly) {
  // "_ _ _" survives for its spaces and "--" for having two marks, while em dashes count as marks
  // like the ASCII ones.
  EXPECT_EQ(tidy("-----\n***\n===\n_ _ _\n--\n\u2014\u2014\u2014\u2014\u2014\nx\n", Layout::Text, TextMarkup::plain(), false),
            "_ _ _\n--\nx\n");
  // Other layouts keep such a line, since only Text checks for rules.
  EXPECT_EQ(tidy("-----\n", Layout::WordProcessing, TextMarkup::plain(), false), "-----\n");
}

TEST(ProseTidy, TidyLine) {
  // The rows that stay unchanged mark the limits of the leader rule: three dots are too few, ". .
  // . . 9" has nothing before its leaders, "12a" ends in no numeral, and "Word....Avid" has an "A"
  // between the dots and the roman letters.
  const Case cases[] = {
      {"\uFB01nal  of\uFB01ce\u00ADs", "final offices"},
      {"\u2F00", "\u4E00"},
      {"e\u0301", "\u00E9"},
      {"\uFEFF", ""},
      {"\uFB00 \uFB02 \uFB03 \uFB04 \uFB05 \uFB06", "ff fl ffi ffl st st"},
      {"  a\t\u00A0b  ", "a b"},
      {"Chapter 2 . . . . . 17", "Chapter 2 17"},
      {"Appendix A \u2026\u2026\u2026\u2026 iv", "Appendix A iv"},
      {"Contents ... 4", "Contents ... 4"},
      {". . . . 9", ". . . . 9"},
      {"Total .... 12a", "Total .... 12a"},
      {"Introduction .......... 5", "Introduction 5"},
      {"Mid\u00B7\u00B7\u00B7\u00B7XIV", "Mid XIV"},
      {"Word....Avid", "Word....Avid"},
  };
  for (const Case& c : cases) EXPECT_EQ(tidy_line(c.in), c.out) << c.in;
  // The blank line in the middle is kept, and the final line feed adds no empty line of its own.
  EXPECT_EQ(tidy_lines("a  b\n\n c\n"), (std::vector<std::string>{"a b", "", "c"}));
}

TEST(ProseTidy, LetterSpacing) {
  // "A B C" has no double space, so nothing is split. In "AB C D  E F" the first piece has a part
  // of two letters and the second has only two parts, so the double space stays as well.
  const Case cases[] = {
      {"A B C", "A B C"},
      {"A B C  D", "ABC D"},
      {"AB C D  E F", "AB C D  E F"},
      {"T h e  Q u i c k  fox", "The Quick fox"},
      {"  S u m m a r y  ", "Summary"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_letter_spacing(c.in), c.out) << c.in;
}

TEST(ProseTidy, StraightQuotes) {
  EXPECT_EQ(straight_quotes("\u201Eword\u201C"), "\"word\"");
  EXPECT_EQ(straight_quotes("\u2018a\u2019 don\u2019t \u00ABb\u00BB"), "'a' don't \"b\"");
  // These quote forms lie outside the mapping and must pass through untouched.
  EXPECT_EQ(straight_quotes("\u201B\u201F\u2039\u203A"), "\u201B\u201F\u2039\u203A");
}

TEST(ProseMarkup, Html) {
  // A "<" that begins no complete tag stays as text, as in "if a<b then". "&lt;p&gt;" must come
  // out as "<p>" and not be taken for a tag, so entities have to be decoded after tags are found.
  const Case cases[] = {
      {"<p>One</p><p>Two &amp; three</p>", "One\nTwo & three\n"},
      {"a<b>bold</b>c", "aboldc\n"},
      {"a<img src=x>c", "a c\n"},
      {"x < y", "x < y\n"},
      {"if a<b then", "if a<b then\n"},
      {"<html><head><title>T</title></head><body>Text</body></html>", "Text\n"},
      {"<STYLE>p{}</Style>Body", "Body\n"},
      {"<script>x", "x\n"},
      {"<!-- note -->Kept", "Kept\n"},
      {"Kept<!-- unclosed", "Kept\n"},
      {"&lt;p&gt;", "<p>\n"},
      {"<ul><li>a</li><li>b</li></ul>", "a\nb\n"},
      {"", "\n"},
      {"a&nbsp;&nbsp;b", "a b\n"},
      {"<br/>x<BR>y", "x\ny\n"},
      {"<", "<\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_html(c.in), c.out) << c.in;
}

TEST(ProseMarkup, Entities) {
  // Names are case sensitive, so "&EACUTE;" stays. Surrogates and 1114112, one past the last code
  // point 0x10FFFF, stay too. "&amp;amp;" is decoded once only. The expected NUL needs an explicit
  // length, because a view built from the bare literal would end before it.
  const Case cases[] = {
      {"&eacute;t&eacute;", "\u00E9t\u00E9"},
      {"&Eacute;", "\u00C9"},
      {"&EACUTE;", "&EACUTE;"},
      {"&#233;&#xE9;&#XE9;", "\u00E9\u00E9\u00E9"},
      {"&#+65;", "A"},
      {"&#-65;", "&#-65;"},
      {"&#x;", "&#x;"},
      {"&#xD800;", "&#xD800;"},
      {"&#1114112;", "&#1114112;"},
      {"&#0;", std::string_view("\0", 1)},
      {"AT&T;", "AT&T;"},
      {"&nbsp;", "\u00A0"},
      {"&&amp;", "&&"},
      {"&amp;amp;", "&amp;"},
      {"&\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9;", "&\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9;"},
      {"&hellip", "&hellip"},
      {"&#99999999999;", "&#99999999999;"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_entities(c.in), c.out) << c.in;
}

TEST(ProseMarkup, DelimitedFields) {
  EXPECT_EQ(delimited_fields("a,b\n\"c\nd\",e\n", ','), "a\nb\nc d\ne\n");
  // An empty field keeps its own empty line, so the later fields do not move up.
  EXPECT_EQ(delimited_fields("x,,y\n", ','), "x\n\ny\n");
  // Rows need not have the same number of fields.
  EXPECT_EQ(delimited_fields("a,b\nc,d,e\n", ','), "a\nb\nc\nd\ne\n");
  EXPECT_EQ(delimited_fields("a;b\n", ';'), "a\nb\n");
  EXPECT_EQ(delimited_fields("a\tb\n", '\t'), "a\nb\n");
  EXPECT_EQ(delimited_fields("", ','), "\n");
  EXPECT_EQ(delimited_fields("\"say \"\"hi\"\"\",x", ','), "say \"hi\"\nx\n");
  // A reader error gives the text back.
  EXPECT_EQ(delimited_fields("a,\xFF\n", ','), "a,\xFF\n");
}

TEST(ProseMarkup, Markdown) {
  // Seven hashes exceed the six heading levels, and "#x" lacks the space a heading needs. A bar
  // splits cells only with spaces around it when no table rule follows, so "a | b" splits and
  // "a|b" does not. Code between fences keeps its spacing.
  const Case cases[] = {
      {"Title\n=====\n\nBody text\nwraps here.\n", "Title\nBody text wraps here.\n"},
      {"Intro line\nHeading\n---\n", "Intro line Heading\n"},
      {"# Heading #\n", "Heading\n"},
      {"# C#\n", "C\n"},
      {"####### x\n", "####### x\n"},
      {"#x\n", "#x\n"},
      {"# Title\n---\n", "# Title\n"},
      {"> quoted\n> text\n", "quoted text\n"},
      {"> > x\n", "> x\n"},
      {"- one\n- two\ncontinued\n", "- one\n- two continued\n"},
      {"| A | B |\n|---|:-:|\n| x | y |\n", "A\nB\nx\ny\n"},
      {"a | b\n", "a\nb\n"},
      {"a|b\n", "a|b\n"},
      {"```\n  code  line\n```\nafter\n", "  code  line\nafter\n"},
      {"***\n- - -\n_ _ _\n", "\n"},
      {"**\n", "**\n"},
      {"[^3]: See the appendix.\n", "3 See the appendix.\n"},
      {"Text[^1] and ![logo](a.png) [site](http://x)\n", "Text1 and logo site\n"},
      {"no final", "no final"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_markdown(c.in), c.out) << c.in;
  // A lone quote marker adds an empty piece to the paragraph.
  EXPECT_EQ(without_markdown(">\n"), "\n");
}

TEST(ProseMarkup, MarkdownInline) {
  // Two hyphens become a dash in "help -- or" but not in "--help" or inside backticks. Underscores
  // within a word and a lone asterisk between spaces are not emphasis.
  const Case cases[] = {
      {"use --help -- or \u2014 not", "use --help \u2013 or \u2014 not"},
      {"a---b", "a\u2014b"},
      {"`--` and `**x**`", "-- and x"},
      {"[broken](no close", "[broken](no close"},
      {"[a] b", "[a] b"},
      {"[^open", "[^open"},
      {"[^12]", "12"},
      {"![alt](file.png)", "alt"},
      {"[text](page.html)", "text"},
      {"`code`", "code"},
      {"\\*", "*"},
      {"\\a", "\\a"},
      {"**bold** and _x_", "bold and x"},
      {"snake_case 2*3 a * b", "snake_case 2*3 a * b"},
      {"***", "***"},
      {"Wow!", "Wow!"},
      {"[a][b](c)", "[a]b"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_inline(c.in), c.out) << c.in;
  EXPECT_FALSE(is_setext_underline(""));
  EXPECT_FALSE(is_setext_underline("=-="));
  EXPECT_TRUE(is_setext_underline("-"));
  EXPECT_TRUE(is_setext_underline("===="));
}

TEST(ProseMarkup, ManyOpenBracketsStayLinear) {
  // Each "[" would otherwise search the rest of the text again.
  const std::string text(200000, '[');
  EXPECT_EQ(markdown_inline(text), text);
  // The same check for unclosed script tags, 160,000 bytes of them. No time is asserted, so
  // repeated searching would show only as a very slow run.
  std::string heads;
  for (int i = 0; i < 20000; ++i) heads += "<script>";
  EXPECT_EQ(without_html(heads), "\n");
}

}  // namespace
}  // namespace quorvel::comparison::document::prose
