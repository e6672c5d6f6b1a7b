/*
 * Runs each escaper over tables of input and exact expected output. Most cases sit on a boundary
 * between two rules, so a change to the order of the branches or to a set of marks shows up here.
 * Failures of the table cases print the input.
 */
#include "core/export/report_escaping.hpp"

#include <gtest/gtest.h>

namespace quorvel::export_ {
namespace {

// The pairs to watch are "-1e" against "+1e5" and "-" against "-.5": the first of each is guarded
// as no number, the second left bare.
TEST(CsvEscape, QuotesEveryFieldAndGuardsFormulas) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"=SUM(A1)", "\"'=SUM(A1)\""}, {"-12.5", "\"-12.5\""},   {"+1e5", "\"+1e5\""},    {" -inf ", "\" -inf \""}, {"-inf ", "\"-inf \""},
      {"-INF", "\"-INF\""},          {"@user", "\"'@user\""},  {"\tx", "\"'\tx\""},     {"\r", "\"'\r\""},
      {"a \"b\"", "\"a \"\"b\"\"\""}, {"", "\"\""},            {"-", "\"'-\""},         {"-.5", "\"-.5\""},
      {"+nan", "\"+nan\""},          {"-1e", "\"'-1e\""},      {"x=1", "\"x=1\""},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_escape(text), field) << text;
}

TEST(Printable, ControlsAsPictures) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \x
  // escape.
  EXPECT_EQ(printable("a\x07" "b"), "a\u2407b");
  EXPECT_EQ(printable("t\tl\nc\r"), "t\tl\nc\r");
  EXPECT_EQ(printable("\x7f\u0085"), "\u2421\uFFFD");
}

// Both ends are tried with a backtick, since either one alone must bring the padding on both
// sides. A tab stays a tab while BEL becomes its picture.
TEST(MarkdownCode, FencesAndMarks) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "—"},
      {"plain", "`plain`"},
      {"a``b", "```a``b```"},
      {"`x", "`` `x ``"},
      {"x`", "`` x` ``"},
      {"a\r\nb\nc\rd", "`a␍⏎b⏎c␍d`"},
      {"bell\x07", "`bell\u2407`"},
      {"tab\there", "`tab\there`"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(markdown_code(text), code) << text;
}

// "a.b" and "a # b" are the counterexamples: a dot or mark that starts nothing must stay
// unescaped.
TEST(MarkdownText, NothingARendererWouldTakeAsMarkup) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1. item", "1\\. item"},
      {"12.5 percent", "12\\.5 percent"},
      {"a_b*c", "a\\_b\\*c"},
      {"# head", "\\# head"},
      {"a # b", "a # b"},
      {"-x", "\\-x"},
      {"see www.example.com", "see www\\.example.com"},
      {"WWW.X", "WWW\\.X"},
      {"http://x and HTTPS://y ftp:", "http\\://x and HTTPS\\://y ftp\\:"},
      {"<b>&", "&lt;b&gt;&amp;"},
      {"line\nbreak\r", "line break "},
      {"[link](u) `c` |t| ~s~ @m \\", "\\[link\\](u) \\`c\\` \\|t\\| \\~s\\~ \\@m \\\\"},
      {"a.b", "a.b"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(markdown_text(text), escaped) << text;
}

TEST(EndsWithWord, AsciiCaseIgnoredNoBoundary) {
  EXPECT_TRUE(ends_with_word("see WWW", "www"));
  EXPECT_TRUE(ends_with_word("xhttp", "http"));
  // A text shorter than the word must give false, not read out of range.
  EXPECT_FALSE(ends_with_word("ww", "www"));
  EXPECT_FALSE(ends_with_word("", "ftp"));
  EXPECT_FALSE(ends_with_word("wwx", "www"));
}

}  // namespace
}  // namespace quorvel::export_
