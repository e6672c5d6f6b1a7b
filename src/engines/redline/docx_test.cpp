/*
 * Checks the tracked-changes export at three levels: the exact XML of single paragraphs, the token
 * steps behind them, and the finished Word package. The exact cases fix the wording, order and ids
 * of the revisions, so a change to the writer's output shows there first. The last test is
 * independent of that form: it resolves all revisions both ways and expects the two input texts
 * back.
 */
#include "engines/redline/docx.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/redline/redline_test_support.hpp"

namespace quorvel::redline {
namespace {


// The text goes in as it stands, so cases with & or < have to pass it already escaped.
std::string plain_run(std::string_view text) { return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>"; }
// Ids are given by hand because they are part of the expectation: they count up from 1 in the
// order written, and a paragraph's mark takes its id before the run inside it.
std::string deleted_run(int id, std::string_view text) {
  return "<w:del w:id=\"" + std::to_string(id) + "\" w:author=\"Quorvel\"><w:r><w:delText xml:space=\"preserve\">" +
         std::string(text) + "</w:delText></w:r></w:del>";
}
std::string inserted_run(int id, std::string_view text) {
  return "<w:ins w:id=\"" + std::to_string(id) + "\" w:author=\"Quorvel\">" + plain_run(text) + "</w:ins>";
}
std::string paragraph_of(const std::string& inner) { return "<w:p>" + inner + "</w:p>"; }

// "one two" and "three" share no token and become two paragraphs, while "The cat sat" and "A dog
// ran" share their blanks, stay in one paragraph and have both gaps joined. In "a b c d" the last
// gap remains, which splits the change in two. A tab becomes an element inside the run, and a form
// feed is dropped.
TEST(RedlineBody, ExactParagraphsOfTheEdgeCases) {
  const struct {
    std::string left;
    std::string right;
    std::string body;
  } cases[] = {
      {"the big cat", "the small cat",
       paragraph_of(plain_run("the ") + deleted_run(1, "big") + inserted_run(2, "small") + plain_run(" cat"))},
      {"one two", "three",
       "<w:p><w:pPr><w:rPr><w:del w:id=\"1\" w:author=\"Quorvel\"/></w:rPr></w:pPr>" + deleted_run(2, "one two") +
           "</w:p><w:p><w:pPr><w:rPr><w:ins w:id=\"3\" w:author=\"Quorvel\"/></w:rPr></w:pPr>" +
           inserted_run(4, "three") + "</w:p>"},
      {"The cat sat", "A dog ran", paragraph_of(deleted_run(1, "The cat sat") + inserted_run(2, "A dog ran"))},
      {"a b c d", "w x y z",
       paragraph_of(deleted_run(1, "a b c") + inserted_run(2, "w x y") + plain_run(" ") + deleted_run(3, "d") +
                    inserted_run(4, "z"))},
      {"same\nlines\n", "same\nlines\n", paragraph_of(plain_run("same")) + paragraph_of(plain_run("lines"))},
      {"", "", ""},
      {"a & b < c\n", "a & b < c\n", paragraph_of(plain_run("a &amp; b &lt; c"))},
      {"keep\n\nend", "keep\nend",
       paragraph_of(plain_run("keep")) +
           "<w:p><w:pPr><w:rPr><w:del w:id=\"1\" w:author=\"Quorvel\"/></w:rPr></w:pPr></w:p>" +
           paragraph_of(plain_run("end"))},
      {"x\ta b", "x\tc b",
       paragraph_of("<w:r><w:t xml:space=\"preserve\">x</w:t><w:tab/></w:r>" + deleted_run(1, "a") +
                    inserted_run(2, "c") + plain_run(" b"))},
      {"\u732B\u304C\u3044\u308B", "\u72AC\u304C\u3044\u308B",
       paragraph_of(deleted_run(1, "\u732B") + inserted_run(2, "\u72AC") + plain_run("\u304C\u3044\u308B"))},
      {"a\fb c", "a\fb d", paragraph_of(plain_run("ab ") + deleted_run(1, "c") + inserted_run(2, "d"))},
  };
  for (const auto& c : cases) EXPECT_EQ(tracked_body(c.left, c.right).body(), c.body) << c.left << " / " << c.right;
}

TEST(RedlineBody, IdenticalTextsUseNoIds) {
  const Writer writer = tracked_body("one\ntwo\n", "one\ntwo\n");
  // Ids start at 1, so 0 means that none was handed out.
  EXPECT_EQ(writer.last_id(), 0u);
  EXPECT_EQ(writer.body().find("w:id"), std::string::npos);
}

TEST(RedlineTokenMerge, BlankGapsJoinChangesButNotAtTheEnds) {
  using K = ChangeKind;
  // The pass ends where the list ended before it grew: the last gap of a b c d stays unchanged.
  std::vector<TokenChange> changes = token_changes(tokens("a b c d", "w x y z"));
  // Four deletions, four insertions and the three blanks between the words.
  ASSERT_EQ(changes.size(), 11u);
  join_blank_gaps(changes);
  // Two gaps joined, each adding one entry.
  EXPECT_EQ(changes.size(), 13u);
  EXPECT_EQ(changes[10], (TokenChange{K::Unchanged, " "}));
  // A blank token first or last never joins.
  std::vector<TokenChange> ends{{K::Unchanged, " "}, {K::Deleted, "a"}, {K::Unchanged, " "}};
  // Index 0 isn't visited, and the blank at index 2 lies past the limit of 1.
  join_blank_gaps(ends);
  EXPECT_EQ(ends, (std::vector<TokenChange>{{K::Unchanged, " "}, {K::Deleted, "a"}, {K::Unchanged, " "}}));
  // A gap before unchanged words stays.
  std::vector<TokenChange> before{{K::Deleted, "a"}, {K::Unchanged, " "}, {K::Unchanged, "b"}, {K::Inserted, "c"}};
  // The search from the gap meets the unchanged "b" before it reaches the insertion.
  join_blank_gaps(before);
  EXPECT_EQ(before[1].kind, K::Unchanged);
}

TEST(RedlineTokenMerge, RunsHoldOneDeletionThenOneInsertion) {
  using K = ChangeKind;
  // Insertions and deletions alternate on purpose: the result has to collect each kind in its own
  // order and put the deletion first, although an insertion came first.
  const std::vector<TokenChange> changes{{K::Unchanged, "a"}, {K::Inserted, "x"}, {K::Deleted, "b"},
                                         {K::Inserted, "y"},  {K::Deleted, "c"},  {K::Unchanged, "d"},
                                         {K::Unchanged, "e"}};
  // Has to outlive the comparison below, since the joined texts "bc" and "xy" are kept here.
  std::deque<std::string> storage;
  const std::vector<TrackedRun> runs = grouped_runs(changes, storage);
  EXPECT_EQ(runs, (std::vector<TrackedRun>{{K::Unchanged, "a"}, {K::Deleted, "bc"}, {K::Inserted, "xy"}, {K::Unchanged, "de"}}));
}

TEST(RedlineDocx, APackageOfSevenWellFormedParts) {
  domain::ExportRequest request;
  // Holds & and < to show that names are escaped in the title.
  request.left_name = "old & <1>.txt";
  request.right_name = "new.txt";
  request.left_content = "the big cat\nsame\n";
  request.right_content = "the small cat\nsame\n";
  auto bytes = docx(request);
  ASSERT_TRUE(bytes) << bytes.error().describe();
  auto parts = testing::package_parts(*bytes);
  ASSERT_TRUE(parts) << parts.error();
  // The expected parts in archive order with their sizes in bytes. A 0 stands for a part that
  // depends on the request and so has no fixed size; the others change with any edit to the
  // constants in docx.cpp.
  const std::vector<std::pair<std::string, std::size_t>> fixed{
      {"[Content_Types].xml", 802}, {"_rels/.rels", 443}, {"word/_rels/document.xml.rels", 414},
      {"word/document.xml", 0},     {"word/styles.xml", 489}, {"word/settings.xml", 278},
      {"docProps/core.xml", 0}};
  // Stops the test on a mismatch, as the loop and the lines after it index the parts by position.
  ASSERT_EQ(parts->size(), fixed.size());
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    EXPECT_EQ((*parts)[i].first, fixed[i].first);
    if (fixed[i].second != 0) {
      EXPECT_EQ((*parts)[i].second.size(), fixed[i].second) << fixed[i].first;
    }
    EXPECT_TRUE((*parts)[i].second.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"));
    auto formed = testing::well_formed((*parts)[i].second);
    EXPECT_TRUE(formed) << fixed[i].first << ": " << formed.error();
  }
  const std::string& core = (*parts)[6].second;
  EXPECT_NE(core.find("<dc:title>Changes from old &amp; &lt;1&gt;.txt to new.txt</dc:title><dc:creator>Quorvel</dc:creator>"),
            std::string::npos);
  const std::string& document = (*parts)[3].second;
  // 147 bytes is the length of the document head, which ends by opening the body.
  EXPECT_EQ(document.substr(0, 147).size(), 147u);
  EXPECT_TRUE(document.substr(0, 147).ends_with("<w:body>"));
  EXPECT_TRUE(document.ends_with("</w:sectPr></w:body></w:document>"));
  // With true the revisions are accepted, which gives the right text; with false they are
  // rejected, which gives the left.
  EXPECT_EQ(testing::resolved_paragraphs(document, true), (std::vector<std::string>{"the small cat", "same"}));
  EXPECT_EQ(testing::resolved_paragraphs(document, false), (std::vector<std::string>{"the big cat", "same"}));
}

TEST(RedlineDocx, EmptyTextsGiveOnlyTheSectionAndMissingTextsFail) {
  domain::ExportRequest request;
  request.left_content = "";
  request.right_content = "";
  auto bytes = docx(request);
  ASSERT_TRUE(bytes);
  auto parts = testing::package_parts(*bytes);
  ASSERT_TRUE(parts);
  // The section properties follow the head at once, so no paragraph was written for two empty
  // texts.
  EXPECT_TRUE((*parts)[3].second.substr(147).starts_with("<w:sectPr>"));
  // One missing text is enough for a refusal, even though the left one is still there.
  request.right_content.reset();
  auto refused = docx(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ExportFailed);
  EXPECT_EQ(refused.error().text(), NO_TEXT);
}

// The cases cover added and removed blank paragraphs, a missing final line break, CRLF line ends,
// tabs, text without spaces, and one side empty.
TEST(RedlineDocx, AcceptingGivesTheRightTextAndRejectingTheLeft) {
  const struct {
    std::string left;
    std::string right;
  } cases[] = {
      {"a\nb\nc\n", "a\nB\nc\nd\n"},
      {"one\n\n\ntwo three four\nfive", "zero\none\ntwo 3 four\n"},
      {"x\r\ny\r\n", "x\r\nz\r\nw\r\n"},
      {"tab\there\n", "tab\tthere\n"},
      {"\u732B\u304C\n", "\u732B\n\n"},
      {"", "only right\n"},
      {"only left\n\n", ""},
  };
  for (const auto& c : cases) {
    const Writer writer = tracked_body(c.left, c.right);
    // Without a head argument tracked_body gives bare paragraphs, so the body element is added
    // here.
    const std::string document = "<w:body>" + writer.body() + "</w:body>";
    std::vector<std::string> left;
    std::vector<std::string> right;
    // The expected lists are split by the same paragraphs() that the export uses, so this checks
    // the revisions and not the splitting.
    for (std::string_view p : paragraphs(c.left)) left.push_back(testing::carried_text(p));
    for (std::string_view p : paragraphs(c.right)) right.push_back(testing::carried_text(p));
    EXPECT_EQ(testing::resolved_paragraphs(document, true), right) << c.left << " / " << c.right;
    EXPECT_EQ(testing::resolved_paragraphs(document, false), left) << c.left << " / " << c.right;
  }
}

}  // namespace
}  // namespace quorvel::redline
