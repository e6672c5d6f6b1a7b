/*
 * Checks what a prepared side holds and what it hands out. Most cases go through prepared(), which
 * compiles the options into rules and prepares a single text against another. They then look at
 * the compared values, the kept line indices and the compared text, and in places at data
 * pointers, to tell a borrowed value from one the side stores. The later cases cover pending
 * lines, with their clipped ranges and cancel polling, and the words and characters a line works
 * out on demand.
 */
#include "engines/text/side.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/text/line_comparison_test_support.hpp"

namespace quorvel::comparison::text {
namespace {

using domain::TextCompareOptions;
using encodings::ByteRange;
using Views = std::vector<std::string_view>;

// The returned side still refers to the text, so callers pass literals or strings that outlive it.
// The rules end with this function.
Side prepared(std::string_view text, std::string_view other, const TextCompareOptions& options) {
  const auto rules = text_rules::TextRules::compile(options, std::nullopt);
  EXPECT_TRUE(rules);
  return Side::prepare(text, other, *rules);
}

// The extra options are applied last, on top of the switched-off normalisation.
TextCompareOptions endings_kept(const std::function<void(TextCompareOptions&)>& also = [](TextCompareOptions&) {}) {
  return options_where([&](TextCompareOptions& o) {
    o.normalize_line_endings = false;
    also(o);
  });
}

TEST(Side, ValuesBorrowTheTextWhereNothingChangesThem) {
  const std::string text = "a\nb\r\nc";
  const TextCompareOptions options;
  const Side side = prepared(text, "", options);
  EXPECT_EQ(side.all_values(), (Views{"a\n", "b\n", "c\n"}));
  // Equal pointers show that the value is a view of the text and not a copy.
  EXPECT_EQ(side.value(0).data(), text.data());
  EXPECT_NE(side.value(1).data(), text.data() + 2);  // CR LF is compared as LF
  EXPECT_TRUE(side.kept.empty()) << "every line compared: positions are lines";
  EXPECT_EQ(side.kept_lines(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(side.compared_text, "a\nb\nc");

  const Side kept = prepared(text, "", endings_kept());
  EXPECT_EQ(kept.value(1), "b\r\n");
  EXPECT_EQ(kept.value(1).data(), text.data() + 2);
  // Moving a side keeps its values valid.
  Side moved = prepared("x", "y\n", options);
  // "x" has no line break, so its value "x\n" is not in the text and lives in the side's own
  // buffer, the case in which a move could leave a view dangling.
  const Side other = std::move(moved);
  EXPECT_EQ(other.all_values(), (Views{"x\n"}));
}

TEST(Side, DropsAByteOrderMarkOfThreeBytes) {
  // The literal is split because a hex escape takes every hex digit that follows, and the a would
  // be read as part of it.
  const Side side = prepared("\xEF\xBB\xBF" "a\n", "", {});
  EXPECT_TRUE(side.byte_order_mark);
  EXPECT_EQ(side.text, "a\n");
  // Two of the mark's three bytes are no mark and stay in the text.
  const Side short_text = prepared("\xEF\xBB", "", {});
  EXPECT_FALSE(short_text.byte_order_mark);
  EXPECT_EQ(short_text.text, "\xEF\xBB");
}

struct EndingCase {
  std::string name;
  std::string text;
  std::string other;
  TextCompareOptions options;
  // The expected value of the last compared line, with the ending it was given.
  std::string last_value;
};

class SubstituteEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(SubstituteEnding, IsTheOtherTextsOrTheDominantOne) {
  const EndingCase& c = GetParam();
  const Side side = prepared(c.text, c.other, c.options);
  ASSERT_FALSE((side.compared_count() == 0));
  EXPECT_EQ(side.value(side.compared_count() - 1), c.last_value);
}

// Normalisation settles the first case before any ending is counted. In the second, the other
// text's final LF beats this text's CRLF. With both texts unterminated, one CRLF and two LF add up
// to LF. A lone "b" takes CR from the two breaks of the other text, having none itself. Ignoring
// whitespace or blank lines skips the look at the other text's last break, so CRLF wins there
// although that text ends in LF.
INSTANTIATE_TEST_SUITE_P(
    Side, SubstituteEnding,
    ::testing::Values(
        EndingCase{"normalised", "a\r\nb", "a\r\nb\r\n", {}, "b\n"},
        EndingCase{"the_other_texts_last_break", "a\r\nb", "x\r\ny\n", endings_kept(), "b\n"},
        EndingCase{"the_other_ends_with_crlf", "a\nb", "x\r\n", endings_kept(), "b\r\n"},
        EndingCase{"the_other_ends_with_cr", "a\nb", "x\r", endings_kept(), "b\r"},
        EndingCase{"the_other_also_unterminated_gives_both", "a\r\nb", "x\r\ny\r\nz", endings_kept(), "b\r\n"},
        EndingCase{"both_counted_together", "a\r\nb", "x\ny\nz", endings_kept(), "b\n"},
        EndingCase{"empty_other_gives_own", "a\r\nc\r\nb", "", endings_kept(), "b\r\n"},
        EndingCase{"no_break_anywhere", "b", "", endings_kept(), "b\n"},
        EndingCase{"own_taken_from_the_other_text", "b", "x\ry\r",
                   endings_kept([](TextCompareOptions& o) { o.ignore_blank_lines = true; }), "b\r"},
        EndingCase{"whitespace_ignored_gives_own", "a\r\nc\r\nb", "x\ny\n",
                   endings_kept([](TextCompareOptions& o) { o.ignore_whitespace = true; }), "b\r\n"},
        EndingCase{"blank_lines_ignored_gives_own", "a\r\nc\r\nb", "x\ny\n",
                   endings_kept([](TextCompareOptions& o) { o.ignore_blank_lines = true; }), "b\r\n"}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

TEST(Side, LinesLeftOutKeepTheirPlaceWhenRulesTakeTextOut) {
  const TextCompareOptions options = options_where([](TextCompareOptions& o) {
    o.ignore_blank_lines = true;
    o.ignore_rules.push_back({"^#", domain::TextIgnoreRuleKind::Lines, true, std::nullopt});
  });
  const Side side = prepared("a\n# x\n \nb", "", options);
  EXPECT_EQ(side.all_values(), (Views{"a\n", "b\n"}));
  EXPECT_EQ(side.kept, (std::vector<std::size_t>{0, 3}));
  // The line taken out by the rule leaves an empty line, while the blank line keeps its space;
  // neither is compared, so the kept indices jump from 0 to 3.
  EXPECT_EQ(side.compared_text, "a\n\n \nb");
  EXPECT_EQ(side.ignored_ranges, (std::vector<ByteRange>{{2, 6}}));

  const Side blank = prepared("a\n \nb\n", "", options_where([](TextCompareOptions& o) { o.ignore_blank_lines = true; }));
  // No rule takes text out here, so the blank line disappears from the compared text as well.
  EXPECT_EQ(blank.kept, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(blank.compared_text, "a\nb\n");
}

TEST(Side, NumbersTakenOutUnderATolerance) {
  const Side side = prepared("x 1.5 y\n", "", options_where([](TextCompareOptions& o) { o.number_tolerance = "0.1"; }));
  ASSERT_EQ(side.values_without_numbers.size(), 1u);
  // One byte marks the place of the number, and the wording keeps the line's ending.
  EXPECT_EQ(side.values_without_numbers[0], "x \x01 y\n");
  ASSERT_EQ(side.numbers[0].size(), 1u);
  EXPECT_EQ(side.numbers[0][0].value, 1.5);
  EXPECT_TRUE(prepared("x 1\n", "", {}).numbers.empty());
}

TEST(Side, PendingLinesCarryTheirClippedIgnoredRanges) {
  const TextCompareOptions options = options_where(
      [](TextCompareOptions& o) { o.ignore_rules.push_back({"b.*", domain::TextIgnoreRuleKind::Text, true, std::nullopt}); });
  const Side side = prepared("ab\ncd\nxbz\n", "", options);
  ASSERT_EQ(side.ignored_ranges, (std::vector<ByteRange>{{1, 2}, {7, 9}}));
  const auto lines = side.pending_lines(0, 3, 9, never_cancel());
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0].ignored_ranges, (std::vector<ByteRange>{{1, 2}}));
  EXPECT_TRUE((*lines)[1].ignored_ranges.empty());
  // The third line starts at offset 6, so the range 7 to 9 of the text becomes 1 to 3 of the line.
  EXPECT_EQ((*lines)[2].ignored_ranges, (std::vector<ByteRange>{{1, 3}}));
  EXPECT_EQ((*lines)[2].raw, "xbz");
  EXPECT_EQ((*lines)[2].compared, "x\n");
  EXPECT_EQ((*lines)[2].line_number, 3u);
  EXPECT_EQ((*lines)[2].insert_position, 9u);
}

TEST(Side, PendingLinesPollEvery4096Lines) {
  const std::string text = lines_text(10'000, [](std::size_t) { return "x"; });
  const Side side = prepared(text, "", {});
  std::size_t polls = 0;
  // The comma expression counts the poll and then answers false, so the run goes on.
  const auto lines = side.pending_lines(0, 10'000, 0, [&] { return ++polls, false; });
  ASSERT_TRUE(lines);
  EXPECT_EQ(polls, 3u);
  EXPECT_FALSE(side.pending_lines(0, 1, 0, [] { return true; }));
}

TEST(PendingLine, WordsAndCharactersOnFirstUse) {
  PendingLineMaker make;
  PendingLine line = make.line(" one\u00A0two  " + std::string(400, 'x'), 1);
  // The no-break space separates words and takes two bytes, so the run of x starts at byte 11. It
  // is returned whole, as the limit of 320 applies to characters() alone.
  EXPECT_EQ(line.words(), (Views{"one", "two", std::string_view(line.raw).substr(11)}));
  EXPECT_EQ(line.characters().size(), 320u);
  EXPECT_EQ(line.characters()[1], U'o');
  // Index 4 counts characters and not bytes.
  EXPECT_EQ(line.characters()[4], U'\u00A0');
}

}  // namespace
}  // namespace quorvel::comparison::text
