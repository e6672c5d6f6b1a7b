/*
 * Checks the steps that bring the texts of two documents into comparable shape, with text taken
 * from PDF pages as the hardest case. Small helpers are tested first: they look at one line or one
 * row and return byte counts, pieces or keys. Later tests run them together through join_pdf_lines
 * and then make_comparable, which takes two Side values and returns both rewritten. Most decisions
 * depend on the other document, which is passed as raw text, as an index of its lines or as a
 * ParagraphGuide. Page offsets are byte positions in the text, so a step that changes lengths must
 * move them too, and many expected numbers here are UTF-8 byte sums.
 */
#include <gtest/gtest.h>

#include "formats/prose/internal/pieces.hpp"
#include "formats/prose/prose.hpp"

namespace quorvel::comparison::document::prose {
namespace {

using Pieces = std::vector<std::string_view>;

// The returned end is a byte offset past both the marker and its space, so cutting the line there
// leaves just the item text, even after a three-byte bullet.
TEST(ProseLists, MarkerEnds) {
  for (std::string_view line : {"\u2022 Item", "- Item", "o Item", "1. Item", "12) Item", "(a) Item", "B. Item", "iv. Item",
                                "(XII) Item", "2.1 Item", "10.2.3. Item", "1.2.3.4 Item"}) {
    const auto end = list_marker_end(line);
    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE(end) << line;
    EXPECT_EQ(line.substr(*end), "Item") << line;
  }
  // Near misses: a lone number without punctuation, a number of four digits, five numbering
  // levels, a missing space after the bullet, a leading space, and a marker with no item after it.
  for (std::string_view line : {"1 Item", "a Item", "1000. Item", "i2. Item", "ab) Item", "dm. Item", "1.2.3.4.5 Item",
                                "\u2022Item", "1. ", " 1. Item", ""})
    EXPECT_FALSE(list_marker_end(line)) << line;
}

TEST(ProseLists, GluedMarkersAndItemStarts) {
  EXPECT_EQ(glued_list_marker_end("1.Introduction"), 2u);
  EXPECT_EQ(glued_list_marker_end("12)The"), 3u);
  EXPECT_EQ(glued_list_marker_end("a)Summary"), 2u);
  EXPECT_EQ(glued_list_marker_end("3.Results"), 2u);
  EXPECT_EQ(glued_list_marker_end("1.\u00C9t\u00E9"), 2u);
  for (std::string_view line : {"1.introduction", "1.", "123.4", "ab.Text", "1.2.Text", "3.results", ".A"})
    EXPECT_FALSE(glued_list_marker_end(line)) << line;
  // starts_list_item accepts a different set from list_marker_end. It takes "1. " with nothing
  // after it, yet refuses "iv. x" and "(a) x", forms that list_marker_end accepts. The two can't
  // be swapped for one another.
  for (std::string_view line : {"* a", "+ a", "- a", "\u2022 a", "\u25E6 a", "\u2014 a", "\uF0B7 a", "1. a", "123) a", "a. x", "1. "})
    EXPECT_TRUE(starts_list_item(line)) << line;
  for (std::string_view line : {"A. x", "iv. x", "(a) x", "\u25B8 x", "1234. x", "-", "x y"})
    EXPECT_FALSE(starts_list_item(line)) << line;
  EXPECT_TRUE(is_bullet("\u2022"));
  EXPECT_FALSE(is_bullet("o"));
  EXPECT_FALSE(is_bullet(""));
  EXPECT_FALSE(is_bullet("--"));
  // Here the whole line has to be the marker. A bare "1" doesn't qualify, since it could just as
  // well be a value, but a bare "o" does.
  for (std::string_view line : {"\u2022", "1.", "a)", "(iv)", "o"}) EXPECT_TRUE(is_lone_list_marker(line)) << line;
  for (std::string_view line : {"1", "Item", "", "1. x"}) EXPECT_FALSE(is_lone_list_marker(line)) << line;
}

// A number without punctuation is weak evidence, so it counts as a marker when a neighbouring line
// carries the next or previous number. 6, 7, 8 each give 2 (digit plus space); 5, 7, 9 give
// nothing, and neither do the four-digit 1000 and 1001 although they are consecutive.
TEST(ProseLists, BareNumbersNeedANeighbour) {
  const std::vector<std::string_view> run = {"6 Methods", "7 Results", "8 Discussion"};
  EXPECT_EQ(list_markers(run), (std::vector<std::optional<std::size_t>>{2, 2, 2}));
  const std::vector<std::string_view> apart = {"5 Methods", "7 Results", "9 Discussion"};
  EXPECT_EQ(list_markers(apart), (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt, std::nullopt}));
  const std::vector<std::string_view> wide = {"1000 Items", "1001 Items"};
  EXPECT_EQ(list_markers(wide), (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt}));
}

TEST(ProseLists, StripCounts) {
  struct Case {
    std::string_view text, other;
    // One entry for each line of text: the bytes to drop from the start of that line, 0 to leave
    // it alone.
    std::vector<std::size_t> counts;
  };
  const Case cases[] = {
      {"1. Item\n", "1. Item\n", {0}},
      {"1. Item\n", "1) Item\n", {3}},
      {"1. Item\n", "2. Item\n", {0}},
      {"\u2022 Item\n", "1. Item\n", {0}},
      {"\u2013 Item text\n", "Item text\n", {4}},
      {"\u2022\nItem\n", "Item\n", {4, 0}},
      {"\u2022\nItem\n", "\u2022\nItem\n", {0, 0}},
      {"1 Alpha\n2 Beta\n3 Gamma\n", "Alpha\nBeta\nGamma\n", {2, 2, 2}},
      {"1 Alpha\n2 Beta\n3 Gamma\n", "Alpha\nBeta\n", {0, 0, 0}},
      {"1 Alpha\n2 Beta\n3 Gamma\nEnd\n", "Beta\nGamma\nEnd\n", {0, 0, 0, 0}},
      {"1. The quick brown fox jumps\n", "The quick brown fox sleeps\n", {3}},
  };
  for (const Case& c : cases) EXPECT_EQ(list_markers_to_strip(c.text, c.other), c.counts) << c.text << " | " << c.other;
}

TEST(ProseLists, StripLineStartsMovesOffsets) {
  // The first line takes 6 bytes (bullet 3, space, letter, newline), so the second starts at 6.
  // Dropping 4 from the first leaves 2 bytes before it, hence the new offset 2.
  const auto out = strip_line_starts("\u2022 a\n\u2022 b\n", {0, 6}, {4, 4});
  EXPECT_EQ(out.text, "a\nb\n");
  EXPECT_EQ(out.offsets, (std::vector<std::size_t>{0, 2}));
  const auto unchanged = strip_line_starts("x\ny", {0, 2}, {0, 0});
  EXPECT_EQ(unchanged.text, "x\ny");
  EXPECT_EQ(unchanged.offsets, (std::vector<std::size_t>{0, 2}));
  // A count larger than its line removes the line with its newline but doesn't spill into the next
  // one: 9 takes the 3 bytes of "ab\n", then 1 takes "c". The third count has no line to act on.
  // An offset past the end is moved by the total removed, 99 - 4 = 95, and not clamped.
  const auto whole = strip_line_starts("ab\ncd", {1, 4, 99}, {9, 1, 7});
  EXPECT_EQ(whole.text, "d");
  EXPECT_EQ(whole.offsets, (std::vector<std::size_t>{0, 0, 95}));
}

// Stands for the other document's lines together with their index. Members are initialised in
// declaration order, so lines must stay declared before index, which is built from it. The views
// own no text, so the strings behind them have to outlive the object.
struct Other {
  std::vector<std::string_view> lines;
  LineIndex index;
  explicit Other(std::vector<std::string_view> l) : lines(std::move(l)), index(index_lines(lines)) {}
};

// Splits a row at spaces into pieces that stand on consecutive lines of the other side. A
// differing piece in the middle is tolerated ("Agee" between "Name" and "City"), but a differing
// first or last piece is not.
TEST(ProseTables, SplitIntoConsecutive) {
  const Other cities({"Name", "Age", "City"});
  EXPECT_EQ(split_into_consecutive("Name Age City", cities.lines, cities.index), (Pieces{"Name", "Age", "City"}));
  EXPECT_EQ(split_into_consecutive("Name Agee City", cities.lines, cities.index), (Pieces{"Name", "Agee", "City"}));
  EXPECT_FALSE(split_into_consecutive("Nome Age City", cities.lines, cities.index));
  EXPECT_FALSE(split_into_consecutive("", cities.lines, cities.index));
  // The row already stands as one line on the other side, so splitting it would create a
  // difference instead of removing one.
  const Other joined({"Name Age", "x"});
  EXPECT_FALSE(split_into_consecutive("Name Age", joined.lines, joined.index));
  const Other two({"Name", "Age"});
  EXPECT_FALSE(split_into_consecutive("Name Agee City", two.lines, two.index));
  EXPECT_FALSE(split_into_consecutive("Name Agee", two.lines, two.index));
  const Other total({"Total", "12"});
  EXPECT_EQ(split_into_consecutive("Total 12", total.lines, total.index), (Pieces{"Total", "12"}));
  // A line the other side repeats many times, followed once by the rest of the row.
  std::vector<std::string_view> repeated(5000, "0");
  repeated.insert(repeated.begin() + 4000, {"0", "Total", "12"});
  const Other many_zeros(repeated);
  EXPECT_EQ(split_into_consecutive("0 Total 12", many_zeros.lines, many_zeros.index), (Pieces{"0", "Total", "12"}));
  EXPECT_EQ(split_into_consecutive("0 0 0", many_zeros.lines, many_zeros.index), (Pieces{"0", "0", "0"}));
  const Other none({});
  EXPECT_FALSE(split_into_consecutive("Total 12", none.lines, none.index));
  const Other many({"a", "a", "a"});
  std::string spaced = "a";
  // 399 times " b" plus the final " a" makes exactly 400 spaces, the longest row still split. One
  // more is refused, although its first and last pieces match as they do in the "Agee" row.
  for (int i = 0; i < 399; ++i) spaced += " b";
  spaced += " a";
  EXPECT_FALSE(split_into_consecutive(spaced + " a", many.lines, many.index));  // 401 spaces
  // This view points into spaced, which therefore must not be changed or reallocated while wide is
  // in use.
  const Other wide({"a", std::string_view(spaced).substr(2)});
  EXPECT_TRUE(split_into_consecutive(spaced, wide.lines, wide.index));  // 400 spaces
}

// Tells cells from running prose that merely happens to be broken at the same places. Two
// four-word pieces that read on as one sentence are refused, but two that are complete sentences
// pass; at five words each, even complete sentences are refused.
TEST(ProseTables, IsTableRow) {
  EXPECT_FALSE(is_table_row({"The big black cat", "sat on the mat"}));
  EXPECT_TRUE(is_table_row({"The cat", "sat on the mat"}));
  EXPECT_TRUE(is_table_row({"Done.", "next step"}));
  EXPECT_TRUE(is_table_row({"He came home late.", "She left early too."}));
  EXPECT_FALSE(is_table_row({"He came home late again.", "She left early today too."}));
  // A single piece may have 60 characters but not 61. An empty list counts as a row.
  const std::string sixty(60, 'x');
  const std::string sixty_one(61, 'x');
  EXPECT_TRUE(is_table_row({sixty}));
  EXPECT_FALSE(is_table_row({sixty_one}));
  EXPECT_TRUE(is_table_row({}));
}

// Keys let lines that differ from page to page compare equal: letters are lowercased, a run of
// digits becomes one #, and a leading bullet or roman marker is dropped. A leading number stays as
// "#.", so "1. Introduction" doesn't fall together with plain "introduction".
TEST(ProseRunning, Keys) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Page 12 of 40", "page # of #"}, {"Annual Report 2023", "annual report #"}, {"\u2022 Confidential", "confidential"},
      {"iv. Results", "results"},       {"1. Introduction", "#. introduction"},   {"- 7 -", "# -"},
  };
  for (const auto& [line, key] : cases) EXPECT_EQ(running_key(line), key) << line;
  // The input here is a finished key, not a raw line. Separators and page words in several
  // languages are accepted around the #, but a word such as "chapter", a section number like
  // "#.#.#" or a key without any # is not.
  for (std::string_view key : {"#", "# -", "- # -", "page # of #", "[#]", "#/#", "seite # von #", "p\u00e1gina #"})
    EXPECT_TRUE(is_page_number_key(key)) << key;
  for (std::string_view key : {"chapter #", "#.#.#", "p#", "", "page"}) EXPECT_FALSE(is_page_number_key(key)) << key;
  // The first page is made to start at 0 whatever its offset says, so text before 120 still
  // belongs to a page. No offsets at all means a single page.
  EXPECT_EQ(page_starts({120, 900}), (std::vector<std::size_t>{0, 900}));
  EXPECT_EQ(page_starts({}), (std::vector<std::size_t>{0}));
  // The \x01 separates the words before from the words after, so "a b" with "c" can't equal "a"
  // with "b c". The literal is broken in two because a hex escape takes in all hex digits that
  // follow, and "c" is one.
  EXPECT_EQ(context_key({"a", "b"}, {"c"}), "a b\x01"
                                            "c");
  EXPECT_EQ(context_key({}, {}), "\x01");
}

TEST(ProseRunning, PageLinesLeaveOutRunningLinesAtTheEdges) {
  const KeySet keys = {"header", "page #"};
  // Keys are compared after normalising, so "Page 4" falls under "page #". Letter-spaced text is
  // closed up, with the double space read as the gap between words.
  const auto entries = page_lines_without("Header\nT h e  E n d\n\nx\nHeader\nb\nc\nd\ne\nPage 4\n", keys);
  // Ten lines lose the top "Header" and the bottom "Page 4". The blank line keeps its place as an
  // empty entry, which is why later indexes count it.
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0], "The End");
  EXPECT_EQ(entries[1], std::nullopt);
  EXPECT_EQ(entries[3], "Header");  // fourth text from the top and sixth from the bottom: no edge
  EXPECT_EQ(entries[7], "e");
}

// Builds one text from page contents and records the byte where each page starts. Offsets are
// cleared on every call, so they describe the text built last and must be used before the next one
// is built.
std::string pages(const std::vector<std::vector<std::string>>& page_lines, std::vector<std::size_t>& offsets) {
  std::string text;
  offsets.clear();
  for (const auto& lines : page_lines) {
    offsets.push_back(text.size());
    for (const auto& line : lines) text += line + "\n";
  }
  return text;
}

TEST(ProseRunning, RepeatedLines) {
  std::vector<std::size_t> offsets;
  const std::string two = pages({{"Annual Report 2023", "Body one", "More"}, {"Annual Report 2023", "Body two", "Else"}}, offsets);
  // The other side having the line once doesn't stop it from being a running line; having it as
  // often as the pages do means it is real content on both sides. The result maps the key to the
  // line as written.
  const auto once = running_lines(two, offsets, "Annual Report 2023\nBody one\n");
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(once.at("annual report #"), "Annual Report 2023");
  EXPECT_TRUE(running_lines(two, offsets, "Annual Report 2023\nAnnual Report 2023\n").empty());

  // Numbers that rise by one from page to page mark page numbering, even though the other side
  // contains these lines as well. In the next text the same numbers come as 5, 7, 6 and nothing is
  // reported.
  const std::string numbered = pages({{"Text a", "Page 5"}, {"Text b", "Page 6"}, {"Text c", "Page 7"}}, offsets);
  EXPECT_EQ(running_lines(numbered, offsets, "Page 5\nPage 6\nPage 7\nPage 8\n").size(), 1u);
  const std::string shuffled = pages({{"Text a", "Page 5"}, {"Text b", "Page 7"}, {"Text c", "Page 6"}}, offsets);
  EXPECT_TRUE(running_lines(shuffled, offsets, "").empty());
  // Twenty nines exceed a 64-bit integer, so parsing has to fail quietly rather than wrap around
  // or throw.
  const std::string huge = pages({{"Text a", "Page 5"}, {"Text b", "Page 99999999999999999999"}, {"Text c", "Page 7"}}, offsets);
  EXPECT_TRUE(running_lines(huge, offsets, "").empty());

  // Taking away a line that is all a page has would leave no text, so nothing is reported.
  const std::string only = pages({{"Head"}, {"Head"}}, offsets);
  EXPECT_TRUE(running_lines(only, offsets, "x\n").empty());
  EXPECT_TRUE(running_lines("", {}, "x\n").empty());
  EXPECT_TRUE(running_lines("\n \n", {0, 1}, "x\n").empty());
}

TEST(ProseRunning, RepetitionMinimumAndLongLines) {
  std::vector<std::vector<std::string>> thirty;
  // "Draft" heads the first 10 of 30 pages. The other 20 headings end in different letters; digits
  // wouldn't do, since all of them would become # and share one key.
  for (int i = 0; i < 30; ++i) thirty.push_back({i < 10 ? "Draft" : "Other " + std::string(1, static_cast<char>('a' + i % 26)), "Body " + std::to_string(i) + " x", "z" + std::to_string(i)});
  std::vector<std::size_t> offsets;
  std::string text = pages(thirty, offsets);
  EXPECT_TRUE(running_lines(text, offsets, "").contains("draft"));
  // Leaves "Draft" on 9 of 30 pages, just below the third that was enough before.
  thirty[9][0] = "Not draft";
  text = pages(thirty, offsets);
  EXPECT_FALSE(running_lines(text, offsets, "").contains("draft"));

  const std::string long_line(161, 'L');
  // Both lines recur at the same place on both pages and are still left out: the first has 161
  // characters, and "Fourth" is fifth from the top and fourth from the bottom, outside the page
  // edges.
  text = pages({{long_line, "a", "b", "c", "Fourth", "x1", "y1", "z1"}, {long_line, "a2", "b2", "c2", "Fourth", "x2", "y2", "z2"}}, offsets);
  const auto found = running_lines(text, offsets, "");
  EXPECT_FALSE(found.contains(running_key(long_line)));
  EXPECT_FALSE(found.contains("fourth"));
}

// One page can't show repetition, so the other document has to supply the evidence: the line must
// occur there once and at a clearly different place. The same place, two occurrences, or an other
// side of three lines ending with it give no result.
TEST(ProseRunning, OnePageAsksTheOtherSide) {
  const std::string page = "Confidential\nBody text here\nMore body\n";
  EXPECT_EQ(running_lines(page, {0}, "a\nb\nc\nd\nConfidential\n").size(), 1u);
  EXPECT_TRUE(running_lines(page, {0}, "Confidential\na\nb\nc\nd\n").empty());
  EXPECT_TRUE(running_lines(page, {0}, "a\nConfidential\nb\nc\nd\nConfidential\n").empty());
  EXPECT_TRUE(running_lines(page, {0}, "a\nb\nConfidential\n").empty());
}

TEST(ProseGuide, Sets) {
  // Inner joints are word pairs met within a line, break joints those met across a line end. Blank
  // lines are skipped when finding a break, so "fox" and "jumps" form one, yet joined_text keeps a
  // space for each of the three newlines.
  const ParagraphGuide guide("The quick brown fox\n\n\njumps over\n");
  EXPECT_TRUE(guide.in_inner_joints({"The"}, {"quick"}));
  EXPECT_TRUE(guide.in_inner_joints({"The", "quick"}, {"brown", "fox"}));
  EXPECT_FALSE(guide.in_inner_joints({"fox"}, {"jumps"}));
  EXPECT_TRUE(guide.in_break_joints({"fox"}, {"jumps"}));
  EXPECT_TRUE(guide.in_break_joints({"brown", "fox"}, {"jumps", "over"}));
  // The words do stand in this order, but three words against one is not a stored context.
  EXPECT_FALSE(guide.in_break_joints({"quick", "brown", "fox"}, {"jumps"}));
  EXPECT_EQ(guide.joined_text(), "The quick brown fox   jumps over");
  // The order is by bytes, which puts the capital in "The" ahead of the lowercase words.
  EXPECT_EQ(guide.sorted_words(), (std::vector<std::string>{"The", "brown", "fox", "jumps", "over", "quick"}));
  const ParagraphGuide empty("");
  EXPECT_FALSE(empty.is_known_word("x"));
  EXPECT_FALSE(empty.footnote_text("1 The end"));
  EXPECT_EQ(empty.joint("a b", "c d"), std::nullopt);
}

TEST(ProseGuide, Footnotes) {
  ParagraphGuide guide("The end of it\n* Source: annual report 2023\nx\n");
  // footnote_text needs no known note number: it is enough that the rest of the line is found on
  // the other side. The leading number may not have four digits, be a letter or be missing.
  EXPECT_EQ(guide.footnote_text("12 The end of it"), "The end of it");
  EXPECT_FALSE(guide.footnote_text("1234 The end of it"));
  EXPECT_FALSE(guide.footnote_text("a The end of it"));
  EXPECT_FALSE(guide.footnote_text(" The end of it"));
  // The other side has the star as well, so it belongs to the text and is kept.
  EXPECT_EQ(guide.footnote_text("* Source: annual report 2023"), "* Source: annual report 2023");
  EXPECT_FALSE(guide.footnote("3 The end of it"));
  // Unlike footnote_text, footnote also wants the number among note_numbers, which the caller
  // fills in after construction. A superscript three matches the plain "3".
  guide.note_numbers.insert("3");
  EXPECT_EQ(guide.footnote("\u00B3 The end of it"), "The end of it");
}

TEST(ProseGuide, NoteMarks) {
  ParagraphGuide guide("end. More COVID19 a b\n");
  // Until note_numbers is filled nothing is removed, so callers must collect the numbers before
  // cleaning the text.
  EXPECT_EQ(guide.without_note_marks("end.\u00B9 More"), "end.\u00B9 More");  // no note numbers yet
  guide.note_numbers.insert("1");
  guide.note_numbers.insert("\u2021");
  guide.note_numbers.insert("19");
  EXPECT_EQ(guide.without_note_marks("end.\u00B9 More"), "end. More");
  EXPECT_EQ(guide.without_note_marks("a\u2021 b"), "a b");
  // 19 is a known note number, but the guide contains COVID19 as a word, so its digits stay.
  EXPECT_EQ(guide.without_note_marks("COVID19"), "COVID19");
  EXPECT_EQ(guide.without_note_marks("2023  x"), "2023  x");
  // Superscript digits become plain ones so that a mark in the body and the number before its note
  // compare equal. A dagger has no digit form and is returned as it is.
  EXPECT_EQ(note_number("x\u00B2"), "x2");
  EXPECT_EQ(note_number("\u00B9\u00B2"), "12");
  EXPECT_EQ(note_number("\u2020"), "\u2020");
  EXPECT_TRUE(is_note_mark(U'\u2074'));
  EXPECT_FALSE(is_note_mark(U'\u2071'));
}

// A word cut at a line end is a letter followed by an ASCII hyphen. The letter may be multi-byte;
// a digit before the hyphen or an en dash doesn't count.
TEST(ProseGuide, DividedWords) {
  EXPECT_TRUE(is_divided_word("exam-"));
  EXPECT_TRUE(is_divided_word("\u00E9-"));
  EXPECT_FALSE(is_divided_word("3-"));
  EXPECT_FALSE(is_divided_word("-"));
  EXPECT_FALSE(is_divided_word("exam\u2013"));
  // These words are in byte order, as sorted_words() returns them. "exam" does begin "example",
  // but a plain word isn't one that may be cut without a hyphen, unlike a path or a range such as
  // 2023-24.
  const std::vector<std::string> words = {"2023-24", "data/raw/example.csv", "example"};
  EXPECT_TRUE(ParagraphGuide::begins_divisible_word(words, "data/raw/exam"));
  EXPECT_FALSE(ParagraphGuide::begins_divisible_word(words, "exam"));
  EXPECT_TRUE(ParagraphGuide::begins_divisible_word(words, "2023-"));
  EXPECT_FALSE(ParagraphGuide::begins_divisible_word(words, ""));
}

TEST(ProseGuide, Joints) {
  const ParagraphGuide guide("The quick brown fox jumps over the dog\nNext paragraph\n");
  // The answer comes from the words around the cut: "fox jumps" stands inside a line of the guide,
  // so the PDF's line end was mere wrapping.
  EXPECT_EQ(guide.joint(" brown fox", "jumps over the dog"), Joint::Space);
  EXPECT_EQ(guide.joint(" the dog", "Next paragraph"), Joint::Break);
  // "jum-" and "ps" give the known word "jumps", so the hyphen came from the line division and is
  // dropped.
  EXPECT_EQ(guide.joint(" fox jum-", "ps over the dog"), Joint::DropHyphen);
  EXPECT_EQ(guide.joint("", "x"), std::nullopt);

  const ParagraphGuide paths("see data/raw/example.csv for details\n");
  EXPECT_EQ(paths.joint(" see data/raw/exam-", "ple.csv for details"), Joint::DropHyphen);
  EXPECT_EQ(paths.joint(" see data/raw/", "example.csv for details"), Joint::Glue);

  // The other side's spelling decides whether the hyphen is real: "re-enter" keeps it, "reenter"
  // drops it, and with neither present there is no answer.
  EXPECT_EQ(ParagraphGuide("to re-enter it\n").joint("re-", "enter"), Joint::Glue);
  EXPECT_EQ(ParagraphGuide("to reenter it\n").joint("re-", "enter"), Joint::DropHyphen);
  EXPECT_EQ(ParagraphGuide("nothing alike\n").joint("re-", "enter"), std::nullopt);

  const ParagraphGuide items("the first item ends here\nSecond item follows\n");
  // The leading "b " is not on the other side. The joint is still found by looking past it to
  // "Second item", and the glued "1." below is handled likewise.
  EXPECT_EQ(items.joint(" ends here", "b Second item"), Joint::Break);
  const ParagraphGuide glued("ends here\nOverview of results\n");
  EXPECT_EQ(glued.joint(" ends here", "1.Overview of results"), Joint::Break);
  // Seen both inside a line and across a break: no answer at that size, and no gluing.
  const ParagraphGuide both("a b\na\nb\nab\n");
  EXPECT_EQ(both.joint("a", "b"), std::nullopt);
}

TEST(ProseJoin, Basics) {
  const KeySet none;
  EXPECT_EQ(join_pdf_lines("one line\n", {0}, "", none, {}).text, "one line\n");
  const auto empty = join_pdf_lines("", {0}, "x", none, {});
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(empty.page_offsets, (std::vector<std::size_t>{0}));
  // Without page offsets there are no pages to work on, so the text comes back as given, without
  // even a final newline added.
  EXPECT_TRUE(join_pdf_lines("a\nb", {}, "", none, {}).page_offsets.empty());
  EXPECT_EQ(join_pdf_lines("a\nb", {}, "", none, {}).text, "a\nb");
}

TEST(ProseJoin, OffsetsOffTheTextGiveEmptyPages) {
  const auto joined = join_pdf_lines("\u00E9 a\nb\n", {0, 1, 99}, "", {}, {});
  EXPECT_EQ(joined.text, "");
  EXPECT_EQ(joined.page_offsets, (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_TRUE(running_lines("\u00E9\n\u00E9\n", {0, 1}, "x\ny\nz\nw\n").empty());
  const auto kept = join_pdf_lines("a\nb\n", {0, 2}, "", {}, {});
  EXPECT_EQ(kept.page_offsets, (std::vector<std::size_t>{0, 2}));
}

TEST(ProseJoin, ParagraphsFollowTheOtherSide) {
  const std::string pdf = "The quick brown fox\njumps over the lazy\ndog.\nNext one here\n";
  const auto joined = join_pdf_lines(pdf, {0}, "The quick brown fox jumps over the lazy dog.\nNext one here\n", {}, {});
  EXPECT_EQ(joined.text, "The quick brown fox jumps over the lazy dog.\nNext one here\n");
}

TEST(ProseJoin, PagesJoinedIntoOneParagraph) {
  const std::string pdf = "alpha beta\ngamma delta\nepsilon zeta\n";
  // A newline replaced by a space keeps the length, so the offsets 11 and 23 stay valid although
  // all three pages now share one line.
  const auto joined = join_pdf_lines(pdf, {0, 11, 23}, "alpha beta gamma delta epsilon zeta\n", {}, {});
  EXPECT_EQ(joined.text, "alpha beta gamma delta epsilon zeta\n");
  EXPECT_EQ(joined.page_offsets, (std::vector<std::size_t>{0, 11, 23}));
}

TEST(ProseJoin, EmptyPagesAndPagesAtTheEnd) {
  const KeySet keys = {"running head"};
  const std::string pdf = "Body words\nRunning Head\n\n";
  // The last three pages end up empty: one held just the running head, one a blank line, and one
  // starts at the end of the text. They are placed at 10, the end of the last words and before the
  // final newline, so they stay inside the text.
  const auto joined = join_pdf_lines(pdf, {0, 11, 24, 25}, "", keys, {});
  EXPECT_EQ(joined.text, "Body words\n");
  EXPECT_EQ(joined.page_offsets, (std::vector<std::size_t>{0, 10, 10, 10}));
}

TEST(ProseJoin, DividedWordsByLayout) {
  const std::string full(40, 'x');
  // The other side is empty, so layout alone has to decide: a full-width line ending in a cut word
  // is joined to the next. The hyphen stays because no known word confirms dropping it.
  const std::string pdf = full + " exam-\nple text\n";
  EXPECT_EQ(join_pdf_lines(pdf, {0}, "", {}, {}).text, full + " exam-ple text\n");
  JoinOptions strict;
  strict.join_by_layout = false;
  EXPECT_EQ(join_pdf_lines(pdf, {0}, "", {}, strict).text, pdf);
}

TEST(ProseJoin, FootnotesGoAfterTheText) {
  // The numbers before the notes make the 1 and 2 in the body removable as marks. The first note's
  // second line is joined to it, and the notes then follow the other side's order, here the second
  // before the first.
  const std::string pdf = "Body with mark1 and more2 here\n1 First note text\ncontinued here\n2 Second note\n";
  const std::string other = "Body with mark and more here\nSecond note\nFirst note text continued here\n";
  const auto joined = join_pdf_lines(pdf, {0}, other, {}, {});
  EXPECT_EQ(joined.text, "Body with mark and more here\nSecond note\nFirst note text continued here\n");
}

TEST(ProseJoin, LoneMarkersAndNoteMarkLines) {
  // A bullet alone on its line is joined to the item below even with no other text to consult.
  const auto joined = join_pdf_lines("Intro text\n\u2022\nItem text\n", {0}, "", {}, {});
  EXPECT_EQ(joined.text, "Intro text\n\u2022 Item text\n");
  // The note mark occurs three ways here, attached to a word, alone on a line and as the number
  // before the note, and all three have to go.
  const std::string pdf = "Body text word\u00B2\n\u00B2\n2 The note is here\n";
  const auto marks = join_pdf_lines(pdf, {0}, "Body text word\nThe note is here\n", {}, {});
  EXPECT_EQ(marks.text, "Body text word\nThe note is here\n");
}

TEST(ProseJoin, RepeatedTableHeaderIsDroppedOnce) {
  const std::string other = "Name\nAge\nCity\nAnn\n31\nRome\nBob\n42\nOslo\n";
  const std::string pdf = "Name Age City\nAnn 31 Rome\nName Age City\nBob 42 Oslo\n";
  // Offset 26 is the 14 bytes of the header plus the 12 of Ann's row, so the second header opens
  // page two. The other side has the header once, so the repeat is dropped.
  const auto joined = join_pdf_lines(pdf, {0, 26}, other, {}, {});
  EXPECT_EQ(joined.text.find("Name Age City"), joined.text.rfind("Name Age City"));
}

TEST(ProseJoin, SharedRunningLinesArePlacedWhereTheOtherSideHasThem) {
  JoinOptions options;
  // Holds the line as written, while the key set passed below holds its normalised form. The line
  // is put back after "Body" because that is where the other side has it.
  options.shared_running_lines = {"Company Ltd"};
  const auto joined = join_pdf_lines("Body\n", {0}, "Body\nCompany Ltd\n", {"company ltd"}, options);
  EXPECT_EQ(joined.text, "Body\nCompany Ltd\n");
}

TEST(ProseSheets, WorkbookValues) {
  // Entries with := or #= and lines that aren't cells are skipped. One leading apostrophe is
  // removed, so '007 gives 007 and ''x gives 'x, and the escaped \n becomes a real newline. Sheet
  // names carry a mark so that later steps can tell them from cell values.
  EXPECT_EQ(workbook_values("[sheet=Q1]\nA1=Revenue\nB1:=SUM(B2:B9)\nB2#=check this\nB3='007\nB4=''x\nB5=a\\nb\nnoise\n"),
            (std::vector<std::string>{std::string(sheet_name_mark) + "Q1", "Revenue", "007", "'x", "a\nb"}));
  EXPECT_EQ(tidy("[sheet=S]\nA1=a\\nb\nA2=\n", Layout::Workbook, TextMarkup::plain(), false),
            std::string(sheet_name_mark) + "S\na\nb\n");
}

TEST(ProseSheets, SheetNamesKeptOnlyWhereTheOtherSideHasThem) {
  const std::string mark(sheet_name_mark);
  // Names are matched with spacing ignored, but a name that is kept retains its own spacing, as
  // the double space in "Q1  Sales" shows.
  EXPECT_EQ(with_sheet_names_as_other(mark + "Q1\nx\n", "  Q1 \n"), "Q1\nx\n");
  EXPECT_EQ(with_sheet_names_as_other(mark + "Q1\nx\n", "other\n"), "x\n");
  EXPECT_EQ(with_sheet_names_as_other(mark + "Q1  Sales\n", "Q1 Sales\n"), "Q1  Sales\n");
  // With both names gone a single newline remains, not an empty text.
  EXPECT_EQ(with_sheet_names_as_other(mark + "Q1\n" + mark + "Q2\n", ""), "\n");
  EXPECT_EQ(with_sheet_names_as_other("plain\n", "x"), "plain\n");
  // The mark has meaning just at the start of a line; elsewhere it is left in place by this step.
  EXPECT_EQ(with_sheet_names_as_other("a" + mark + "b\n", ""), "a" + mark + "b\n");
}

TEST(ProseComparable, Layouts) {
  EXPECT_EQ(layout_of("PDF"), Layout::Pdf);
  EXPECT_EQ(layout_of("Text"), Layout::Text);
  EXPECT_EQ(layout_of("DOTX"), Layout::WordProcessing);
  EXPECT_EQ(layout_of("ott"), Layout::WordProcessing);
  EXPECT_EQ(layout_of("ODP"), Layout::Presentation);
  EXPECT_EQ(layout_of("xltm"), Layout::Workbook);
  EXPECT_EQ(layout_of("NUMBERS"), Layout::Workbook);
  // A format without a known layout can't be said to differ from another, which is why "doc"
  // against "PDF" is false below.
  EXPECT_EQ(layout_of("doc"), std::nullopt);
  for (auto [a, b] : {std::pair{"docx", "odt"}, {"pptx", "odp"}, {"xlsx", "ods"}, {"PDF", "pdf"}, {"doc", "PDF"}})
    EXPECT_FALSE(differ_in_layout(a, b)) << a << " " << b;
  for (auto [a, b] : {std::pair{"docx", "rtf"}, {"Text", "PDF"}, {"xlsx", "PDF"}, {"pptx", "pdf"}, {"Text", "docx"}})
    EXPECT_TRUE(differ_in_layout(a, b)) << a << " " << b;
}

TEST(ProseComparable, Markups) {
  EXPECT_EQ(markup_for("notes.MD", "").kind, TextMarkup::Kind::Markdown);
  EXPECT_EQ(markup_for("page.xhtml", "").kind, TextMarkup::Kind::Html);
  EXPECT_EQ(markup_for("t.tsv", "").delimiter, '\t');
  // The delimiter is chosen from the first line, two semicolons against one comma. Counting the
  // second line too would make it two each, and a tie goes to the comma, as the next case shows.
  EXPECT_EQ(markup_for("t.csv", "a;b;c,d\n1,2").delimiter, ';');
  EXPECT_EQ(markup_for("t.csv", "a;b,c\n").delimiter, ',');
  // A leading dot with nothing before it makes a name, not an extension.
  EXPECT_EQ(markup_for(".md", "").kind, TextMarkup::Kind::Plain);
  EXPECT_EQ(markup_for("README", "").kind, TextMarkup::Kind::Plain);
}

// Builds a Side named "report." plus its format. The name must be made before format is moved
// from.
Side side(std::string text, std::string format, std::vector<std::size_t> offsets = {}, TextMarkup markup = {}) {
  std::string name = "report." + format;
  return Side{std::move(text), std::move(format), std::move(offsets), std::move(name), markup};
}

TEST(ProseComparable, NoLayoutLeavesBothSides) {
  // "doc" has no known layout, so neither side is touched; even the doubled spaces stay.
  const auto out = make_comparable(side("  a  b", "doc"), side("x", "PDF", {0}));
  EXPECT_EQ(out.a.text, "  a  b");
  EXPECT_EQ(out.b.text, "x");
  EXPECT_TRUE(out.notes.empty());
}

TEST(ProseComparable, RunningFootersLeaveBothSides) {
  const std::string pdf = "First paragraph of text.\nPage 1\nSecond paragraph here.\nPage 2\nThird paragraph now.\nPage 3\n";
  // Page two starts at 32, 25 bytes of paragraph and 7 of "Page 1\n"; without the footers the
  // starts become 25 and 48. The other side loses "Page 2", which shares the key "page #", but
  // keeps the bare "2", whose key is different.
  const auto out = make_comparable(side(pdf, "PDF", {0, 32, 62}),
                                   side("First paragraph of text.\nPage 2\nSecond paragraph here.\n2\nThird paragraph now.\n", "docx"));
  EXPECT_EQ(out.a.text, "First paragraph of text.\nSecond paragraph here.\nThird paragraph now.\n");
  EXPECT_EQ(out.b.text, "First paragraph of text.\nSecond paragraph here.\n2\nThird paragraph now.\n");
  EXPECT_EQ(out.notes, (std::vector<std::string>{
                           "The headers, footers, and page numbers repeated on the pages of report.PDF were left out of the comparison"}));
  EXPECT_EQ(out.a.page_offsets, (std::vector<std::size_t>{0, 25, 48}));
  EXPECT_EQ(out.a.format, "PDF");
  EXPECT_EQ(out.a.name, "report.PDF");

  const auto one = make_comparable(side("Body line\nPage 1\n", "PDF", {0}), side("Body line\n", "Text"));
  EXPECT_TRUE(one.notes.empty());
}

TEST(ProseComparable, PdfTextIsNeverTidied) {
  const auto out = make_comparable(side("  two  spaces\n", "PDF", {0}), side("  two  spaces\n", "docx"));
  EXPECT_EQ(out.b.text, "two spaces\n");
  EXPECT_EQ(out.a.text, "two spaces\n");  // the line joining tidies the PDF's lines
}

TEST(ProseComparable, PlainPunctuation) {
  const std::string pdf = "I don\u2019t know\nMore\n";
  // The curly apostrophe takes three bytes and the plain one takes one, so page two moves from 15
  // to 13. The change is made because the other side uses plain punctuation; in the case below it
  // doesn't, and the text is kept.
  const auto out = make_comparable(side(pdf, "PDF", {0, 15}), side("I don't know\nMore\n", "Text"));
  EXPECT_EQ(out.a.text, "I don't know\nMore\n");
  EXPECT_EQ(out.a.page_offsets, (std::vector<std::size_t>{0, 13}));
  const auto kept = make_comparable(side(pdf, "PDF", {0, 15}), side("I don\u2019t know\nMore\n", "Text"));
  EXPECT_EQ(kept.a.text, "I don\u2019t know\nMore\n");
  // The offset past the end becomes the new length, 13, unlike in strip_line_starts, which shifts
  // it.
  const auto flat = plain_punctuation("a\u2014b \u201Cq\u201D \u2026 \u2032", {0, 4, 100});
  EXPECT_EQ(flat.text, "a-b \"q\" ... '");
  EXPECT_EQ(flat.offsets, (std::vector<std::size_t>{0, 2, 13}));
}

TEST(ProseComparable, NeitherSidePdf) {
  const auto out = make_comparable(side("Name Age City\n", "docx"), side("Name\nAge\nCity", "Text"));
  EXPECT_EQ(out.a.text, "Name\nAge\nCity\n");
  EXPECT_EQ(out.b.text, "Name\nAge\nCity\n");
}

TEST(ProseComparable, ARowThatLosesItsFinalSpaceMovesThePageOffsetsAfterIt) {
  const auto out = make_comparable(side("Name Age \n\u00E9 x\n", "PDF", {0, 10}), side("Name\nAge\n", "PDF", {0}));
  EXPECT_EQ(out.a.text, "Name\nAge\n\u00E9 x\n");
  EXPECT_EQ(out.a.page_offsets, (std::vector<std::size_t>{0, 9}));
}

TEST(ProseComparable, WorkbookAgainstPdf) {
  const std::string sheet = "[sheet=Budget]\nA1=Item\nB1=Cost\nA2=Rent\nB2=900\n";
  // The cell values, one to a line, show where the PDF's rows are to be split. The sheet name
  // stays because the PDF has it as well; in the second case it doesn't, and the name is dropped.
  const auto out = make_comparable(side(sheet, "XLSX"), side("Budget\nItem Cost\nRent 900\n", "PDF", {0}));
  EXPECT_EQ(out.a.text, "Budget\nItem\nCost\nRent\n900\n");
  EXPECT_EQ(out.b.text, "Budget\nItem\nCost\nRent\n900\n");
  const auto unnamed = make_comparable(side(sheet, "XLSX"), side("Item Cost\nRent 900\n", "PDF", {0}));
  EXPECT_EQ(unnamed.a.text, "Item\nCost\nRent\n900\n");
}

TEST(ProseComparable, NoSheetMarkLeaves) {
  const std::string mark(sheet_name_mark);
  // The mark is internal, so it must not reach the results even when the input text contains it in
  // mid-line, where with_sheet_names_as_other leaves it.
  const auto out = make_comparable(side(mark + "x\na" + mark + "\n", "Text"), side("x\n" + mark + "y", "PDF", {0}));
  EXPECT_EQ(out.a.text.find(mark), std::string::npos);
  EXPECT_EQ(out.b.text.find(mark), std::string::npos);
}

}  // namespace
}  // namespace quorvel::comparison::document::prose
