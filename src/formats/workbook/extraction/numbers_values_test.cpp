/*
 * Checks the path from an extraction answer to sheet text: naming tables, rewriting cell texts,
 * writing sheets and reporting failures. Most cases use answers built in memory, whose row
 * callback feeds the sink as a reader would, and compare success and failure alike as one string.
 * The last test writes a real document to disk and runs the whole extraction on it.
 */
#include "formats/workbook/extraction/numbers_values.hpp"

#include "formats/workbook/iwa/iwa_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A hand-made answer: one document of these tables under this text.
NumbersAnswer answer_of(std::string text, std::vector<Rows> tables) {
  NumbersDocumentAnswer document;
  document.text = std::move(text);
  // Read the count before the next statement moves tables into the closure; afterwards the size
  // would no longer be that of the input.
  document.table_count = tables.size();
  document.rows = [tables = std::move(tables)](std::size_t t, const NumbersRowSink& sink)
      -> std::expected<void, std::string> {
    // A sink that returns false ends the walk, yet the callback still reports success. An error
    // about size must therefore come from the consumer, not from here.
    for (std::size_t r = 0; r < tables[t].size(); ++r)
      if (!sink(r, tables[t][r])) break;
    return {};
  };
  NumbersAnswer answer;
  answer.documents.push_back(std::move(document));
  return answer;
}

std::string text_of(const NumbersAnswer& answer, const std::optional<NumbersLayout>& layout = std::nullopt) {
  auto text = numbers_answer_text(answer, layout);
  return text ? *text : "error: " + text.error().text();
}

TEST(NumbersTableNames, TakesTrimmedHeadingLines) {
  // Line ends and outer blanks are trimmed, a bare "#" names nothing, "## no" is not a heading,
  // and the last line counts without a line feed.
  EXPECT_EQ(numbers_table_names("# Summary\r\ntext\n#  Q1 \n#\n# \n## no\n# Q2"),
            (std::vector<std::string>{"Summary", "Q1", "Q2"}));
  EXPECT_TRUE(numbers_table_names("").empty());
}

TEST(NumbersTableNames, NamesTablesByLayoutOrByHeadings) {
  // The counts 1 + 2 match the three tables, so this layout applies. A sheet with one table lends
  // its name alone; one with two adds each heading, or "Table" where headings run out.
  const NumbersLayout layout{{"Budget", 1}, {"Plan", 2}};
  // A layout counting 4 tables against 3 is ignored in favour of the headings. Numbering counts
  // repeats only, so "T (2)", "T", "T" ends with "T (2)" twice.
  const struct {
    const char* what;
    std::vector<std::string> headings;
    std::optional<NumbersLayout> layout;
    std::size_t tables;
    std::vector<std::string> names;
  } cases[] = {
      {"layout", {"Summary", "Q1", "Q2"}, layout, 3, {"Budget", "Plan \u203a Q1", "Plan \u203a Q2"}},
      {"layout, one heading", {"Summary"}, layout, 3, {"Budget", "Plan \u203a Table", "Plan \u203a Table (2)"}},
      {"counts off: fallback", {"A"}, NumbersLayout{{"S", 4}}, 3, {"A", "Table", "Table (2)"}},
      {"no layout", {"A", "A", "B"}, std::nullopt, 3, {"A", "A (2)", "B"}},
      {"empty layout", {"X"}, NumbersLayout{}, 1, {"X"}},
      {"no second pass", {"T (2)", "T", "T"}, std::nullopt, 3, {"T (2)", "T", "T (2)"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_numbers_result_with_sheets(c.headings, c.layout, c.tables), c.names) << c.what;
}

TEST(NumbersCellText, RewritesDatesAndLongDecimals) {
  // Only the T form loses its Z, and midnight loses its time too. The 17-digit expansion shrinks
  // to 0.3, while the 14-digit one and the integer without a point stay.
  const struct {
    std::string in, out;
  } cases[] = {
      {"2024-02-29T00:00:00Z", "2024-02-29"},
      {"2024-02-29T08:30:05Z", "2024-02-29T08:30:05"},
      {"2024-02-29T08:30:05", "2024-02-29T08:30:05"},
      {"2024-02-29 08:30:05Z", "2024-02-29 08:30:05Z"},
      {"0.30000000000000004", "0.3"},
      {"30000000000000004", "30000000000000004"},
      {"0.30000000000004", "0.30000000000004"},
      {"1234567890123456.5e1x", "1234567890123456.5e1x"},
      {"text", "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers_cell_text(c.in), c.out) << c.in;
  // An integer has neither point nor exponent, so it yields none, as do a leading zero and a value
  // beyond the range of double.
  EXPECT_EQ(number_like_text("12"), std::nullopt);
  EXPECT_EQ(number_like_text("1.5"), 1.5);
  EXPECT_EQ(number_like_text("-2E3"), -2000);
  EXPECT_EQ(number_like_text("01.5"), std::nullopt);
  EXPECT_EQ(number_like_text("1e999"), std::nullopt);
}

TEST(NumbersAnswerText, WritesEachTableAsASheet) {
  EXPECT_EQ(text_of(answer_of("# A\n# B\n", {{{"1"}}, {{"2"}}})), "[sheet=A]\nA1=1\n\n[sheet=B]\nA1=2\n");
  // Empty cells write nothing but keep their place, so x lands in C1 and the third row in A3. A
  // table without rows still gets its header.
  EXPECT_EQ(text_of(answer_of("# T\tab\n", {{{"", "", "x"}, {"", ""}, {"a\\b\nc"}}, {}})),
            "[sheet=T\\tab]\nC1=x\nA3=a\\\\b\\nc\n\n[sheet=Table]\n");
}

TEST(NumbersAnswerText, FailsWithTheComponentsSentences) {
  NumbersAnswer failed;
  failed.failure = "broken";
  NumbersAnswer inputs;
  inputs.failed_inputs = {"first", "second"};
  // push_back may take an element of the same vector: the copy stays correct even when the storage
  // grows.
  NumbersAnswer two = answer_of("", {{}});
  two.documents.push_back(two.documents.front());
  // Tables under these two headings with one cell per row count as text only. A repeated heading
  // or a row of two cells is enough to get sheet text instead.
  const struct {
    const char* what;
    NumbersAnswer answer;
    std::string text;
  } cases[] = {
      {"failure", failed, "error: Numbers spreadsheet could not be read: broken"},
      {"failed inputs", inputs, "error: Numbers spreadsheet could not be read: first"},
      {"none", NumbersAnswer{}, "error: Numbers spreadsheet returned 0 extraction results instead of one"},
      {"two", two, "error: Numbers spreadsheet returned 2 extraction results instead of one"},
      {"no tables", answer_of("", {}), "error: Numbers spreadsheet could not be read: no readable tables"},
      {"text only", answer_of("# Sheet Data\n# Document Info\n", {{{"a"}, {"b"}}, {{"c"}}}),
       "error: Numbers spreadsheet could not be read: only its text could be read, not its cells"},
      {"text only, numbered", answer_of("# Sheet Data\n# Document Info\n# Document Info\n", {{{"a"}}, {{"b"}}, {{"c"}}}),
       "[sheet=Sheet Data]\nA1=a\n\n[sheet=Document Info]\nA1=b\n\n[sheet=Document Info (2)]\nA1=c\n"},
      {"two cells in a row", answer_of("# Sheet Data\n", {{{"a", "b"}}}), "[sheet=Sheet Data]\nA1=a\nB1=b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.answer), c.text) << c.what;
  EXPECT_EQ(text_of(answer_of("# Sheet Data\n", {{{"a"}}}), NumbersLayout{{"Data", 1}}), "[sheet=Data]\nA1=a\n");
}

TEST(NumbersAnswerText, StopsAt128MebibytesOfText) {
  // 127 cells of 1 MiB plus their references stay below 128 MiB. The 128th cell brings the values
  // alone to the limit, and the references push the text over it.
  const std::string cell(1u << 20, 'x');
  Rows rows(127, std::vector<std::string>{cell});
  EXPECT_NE(text_of(answer_of("# T\n", {rows})).substr(0, 6), "error:");
  rows.push_back({cell});
  EXPECT_EQ(text_of(answer_of("# T\n", {rows})), "error: Spreadsheet values exceed the safe comparison limit");
}

TEST(ExtractNumbersValues, ReadsADocumentNamedByItsLayout) {
  using namespace iwa_test;
  // The sum 0.1 + 0.2 is stored as 0.30000000000000004 and must come out as 0.3. Dates count
  // seconds from 2001-01-01, so 3600 gives one o'clock.
  Table budget{"Summary", {{std::string("Item"), std::string("Cost")}, {std::string("Rent"), 1200.5}}};
  Table q1{"Q1", {{0.1 + 0.2}}};
  Table q2{"Q2", {{Date{0}}, {Date{3600}}}};
  file_io::ScratchFolder folder;
  // The chart between q1 and q2 must not count as a table, or the layout would no longer fit.
  const auto path = folder.write("plan.numbers", numbers_bytes({{"Budget", {budget}}, {"Plan", {q1, Chart{}, q2}}}));
  EXPECT_EQ(extract_numbers_values(path),
            "[sheet=Budget]\nA1=Item\nB1=Cost\nA2=Rent\nB2=1200.5\n\n[sheet=Plan \u203a Q1]\nA1=0.3\n\n"
            "[sheet=Plan \u203a Q2]\nA1=2001-01-01\nA2=2001-01-01T01:00:00\n");
  EXPECT_EQ(extract_numbers_values(folder.path() / "missing.numbers").error().kind(), errors::AppError::Kind::Io);
}

}  // namespace
}  // namespace quorvel::comparison::document
