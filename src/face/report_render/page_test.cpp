/*
 * Checks the page's stylesheet, header and option sentences by comparing exact text. The expected
 * strings are written out in full rather than built from the code's constants, so a change of
 * colour, wording or order has to be made here too. The tests work on strings in memory and share
 * no state.
 */
#include "face/report_render/page.hpp"

#include <gtest/gtest.h>

namespace quorvel::report {
namespace {

// Runs the four pairings of theme and colour set. Each root string covers the twelve variables in
// order and the closing color-scheme, so a swapped name or value shows up.
TEST(Stylesheet, FourColourBlocksAndLightPrinting) {
  const struct {
    bool dark;
    bool blue_yellow;
    const char* root;
  } cases[] = {
      {false, false, ":root{--bg:rgb(255 255 255);--panel:rgb(250 251 251);--ink:rgb(23 31 29);--muted:rgb(93 108 104);"
                     "--line:rgb(207 215 212);--added:rgb(209 250 229);--added-ink:rgb(6 95 70);--added-word:rgb(110 "
                     "231 183);--removed:rgb(254 226 226);--removed-ink:rgb(153 27 27);--removed-word:rgb(252 165 165);"
                     "--changed-ink:rgb(180 83 9);color-scheme:light}"},
      {false, true, ":root{--bg:rgb(255 255 255);--panel:rgb(250 251 251);--ink:rgb(23 31 29);--muted:rgb(93 108 104);"
                    "--line:rgb(207 215 212);--added:rgb(190 212 255);--added-ink:rgb(30 58 138);--added-word:rgb(120 "
                    "168 255);--removed:rgb(255 232 26);--removed-ink:rgb(74 60 0);--removed-word:rgb(196 176 0);"
                    "--changed-ink:rgb(87 87 87);color-scheme:light}"},
      {true, false, ":root{--bg:rgb(9 12 14);--panel:rgb(15 19 21);--ink:rgb(238 243 241);--muted:rgb(137 151 147);"
                    "--line:rgb(42 50 52);--added:rgb(19 38 34);--added-ink:rgb(110 231 183);--added-word:rgb(6 95 "
                    "70);--removed:rgb(38 28 30);--removed-ink:rgb(252 165 165);--removed-word:rgb(153 27 27);"
                    "--changed-ink:rgb(251 191 36);color-scheme:dark}"},
      {true, true, ":root{--bg:rgb(9 12 14);--panel:rgb(15 19 21);--ink:rgb(238 243 241);--muted:rgb(137 151 147);"
                   "--line:rgb(42 50 52);--added:rgb(37 78 200);--added-ink:rgb(239 246 255);--added-word:rgb(30 58 "
                   "138);--removed:rgb(128 106 0);--removed-ink:rgb(255 250 215);--removed-word:rgb(80 70 12);"
                   "--changed-ink:rgb(200 200 200);color-scheme:dark}"},
  };
  for (const auto& c : cases) {
    ReportStyle style;
    style.dark = c.dark;
    style.blue_yellow = c.blue_yellow;
    const std::string css = stylesheet(style);
    // The block has to open the stylesheet; the first 200 characters are printed on failure to
    // show where it departs.
    EXPECT_TRUE(css.starts_with(c.root)) << css.substr(0, 200);
    // Filled by position, so a member added or moved in ReportStyle would shift the colour choice
    // to another field.
    const std::string light_root = stylesheet(ReportStyle{false, false, false, c.blue_yellow});
    // Cuts out the bare declarations: 6 is the length of ":root{", and the cut ends just before
    // "color-scheme".
    const std::string light_block = light_root.substr(6, light_root.find("color-scheme") - 6);
    // Holds for the dark cases too: they must print with the light palette of their own colour
    // pair.
    EXPECT_NE(css.find("@media print{:root{" + light_block + "color-scheme:light}"), std::string::npos);
  }
}

// Follows hostile-looking names, a note and the counts through the whole page. The fragments
// searched for span neighbouring elements, which pins their order as well as their text.
TEST(Page, HeaderFactsEscapedAndCountsInOrder) {
  PageHeader header;
  // The escape ends at the dot, which is no hex digit, so this is the single control character 7.
  // It is expected as the picture U+2407, that is 0x2400 + 7.
  header.left_name = "a\x07.txt";
  header.right_name = "b<.txt";
  // Differs from the right name, so a path line is expected there. The left path stays unset, and
  // its entry must end right after the name.
  header.right_path = "/x/b<.txt";
  header.mode_label = "Plain Text";
  header.summary.total = 1;
  header.summary.changed = 1;
  // Larger than the changed count on purpose or not, it must come out as given: the page prints
  // the counts and does not check them against each other.
  header.summary.formatting = 2;
  header.summary.moved = 1;
  header.notes = {"note <1>"};
  header.option_items = {"Line endings compared"};
  // The body goes in as finished markup and must come out unescaped.
  const std::string html = page(header, ReportStyle{}, "<p>body</p>");
  EXPECT_TRUE(html.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
                               "http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                               "'unsafe-inline'; img-src data:\">"));
  EXPECT_NE(html.find("<title>a\u2407.txt ↔ b&lt;.txt · Quorvel report</title>"), std::string::npos);
  EXPECT_NE(html.find("<dt>Original</dt><dd><span class=\"name\">a\u2407.txt</span></dd>"), std::string::npos);
  EXPECT_NE(html.find("<dt>Updated</dt><dd><span class=\"name\">b&lt;.txt</span><br><span class=\"path\">/x/b&lt;.txt"
                      "</span></dd>"),
            std::string::npos);
  // One unbroken string from the summary to the legend: the singular "difference", the zeros for
  // added and removed, no mention of type changes at zero, then the notes.
  EXPECT_NE(html.find("<p class=\"summary\"><strong>1 difference</strong>: 0 added, 0 removed, 1 changed (2 of "
                      "formatting), 1 moved</p><ul class=\"notes\"><li>note &lt;1&gt;</li></ul><p class=\"legend\">"),
            std::string::npos);
  EXPECT_NE(html.find("<dt>Options</dt><dd><ul class=\"options\"><li>Line endings compared</li></ul></dd>"),
            std::string::npos);
  // The "</p>" is the legend's, so nothing may come between the legend, the end of the header, the
  // body and the tail.
  EXPECT_TRUE(html.ends_with("</p></header><p>body</p></main></body></html>"));
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST(TextOptionItems, EveryOptionInItsPlace) {
  domain::TextCompareOptions options;
  // Default options still give one sentence, the one for line endings.
  EXPECT_EQ(text_option_items(options, std::nullopt),
            std::vector<std::string>{"Line endings: CRLF, CR, and LF compared as the same"});
  options.ignore_typography = true;
  options.ignore_punctuation = true;
  options.ignore_all_whitespace = true;
  // Set together with ignore_all_whitespace to show that the wider option silences this one;
  // "Whitespace ignored" is absent from the expected list.
  options.ignore_whitespace = true;
  options.ignore_blank_lines = true;
  options.ignore_case = true;
  options.ignore_comments = true;
  // Five rules give three sentences: the first is worded by its preset and its pattern "x" is not
  // shown, the next two by their kind, and the disabled one and the empty one give none.
  options.ignore_rules = {{"x", domain::TextIgnoreRuleKind::Text, true, "uuid"},
                          {"[0-9]+", domain::TextIgnoreRuleKind::Lines, true, std::nullopt},
                          {"1-4", domain::TextIgnoreRuleKind::Columns, true, std::nullopt},
                          {"off", domain::TextIgnoreRuleKind::Text, false, std::nullopt},
                          {"", domain::TextIgnoreRuleKind::Text, true, std::nullopt}};
  // Out of order on purpose, as the sentence must list them sorted.
  options.sync_points = {{9, 10}, {2, 3}};
  options.sheet_keys = {{"Sheet1", {"id", "name"}}};
  options.number_tolerance = " 0.5 ";
  options.ignore_line_order = true;
  options.normalize_line_endings = false;
  const std::vector<std::string> expected = {
      "Quote and dash styles ignored",
      "Punctuation ignored",
      "All whitespace ignored, as diff -w does",
      "Blank lines ignored",
      "Letter case ignored",
      "Comments ignored (python)",
      "Ignored: UUIDs and GUIDs",
      "Lines ignored where they match [0-9]+",
      "Columns 1-4 ignored",
      "Lines aligned: left 2 with right 3, left 9 with right 10",
      "Rows of sheet Sheet1 matched by key: id, name",
      "Numbers within 0.5 of each other compared as equal",
      "Line order ignored",
      "Line endings compared",
  };
  EXPECT_EQ(text_option_items(options, "python"), expected);
  // With the wider option off, the next in the chain speaks. It stands at index 2, after
  // typography and punctuation.
  options.ignore_all_whitespace = false;
  options.ignore_comments = false;
  EXPECT_EQ(text_option_items(options, std::nullopt)[2], "Whitespace ignored");
}

}  // namespace
}  // namespace quorvel::report
