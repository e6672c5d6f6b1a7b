/*
 * Checks the JUnit writer from the bottom up: first the two escaping modes, then the messages made
 * from findings, then whole documents compared as exact strings. The document tests build cases
 * with junit_case, adjust single fields and let junit_run derive the counts, so each test states
 * only what matters to it. Because the comparison is exact, a change to indentation, element order
 * or wording in the writer shows up here.
 */
#include "face/cli/batch/junit_report.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli {
namespace {

using comparison::batch::BatchCaseResult;
using comparison::batch::BatchReport;
using domain::Compatibility;

// The UTF-8 form of U+FFFD. It is a std::string so that the expected values below can be joined
// with +.
const std::string junit_fffd = "\xEF\xBF\xBD";

TEST(XmlEscape, EachCharacterAsAttributeText) {
  // The row with a zero byte gives its length of 3, since a view made from the bare literal would
  // end at the zero. The row starting with 0x7F shows that DEL and U+0085 pass unchanged, and
  // "&amp;" that text which is already escaped is escaped again.
  const struct {
    std::string_view in;
    std::string out;
  } rows[] = {
      {"plain text", "plain text"},
      {"a\tb", "a&#9;b"},
      {"a\nb", "a&#10;b"},
      {"a\r\nb", "a&#13;&#10;b"},
      {"<a & \"b\">", "&lt;a &amp; &quot;b&quot;&gt;"},
      {"it's", "it's"},
      {"\x01x\x1F", junit_fffd + "x" + junit_fffd},
      {std::string_view("a\0b", 3), "a" + junit_fffd + "b"},
      {"\xEF\xBF\xBE \xEF\xBF\xBF", junit_fffd + " " + junit_fffd},
      {"bad \xFF byte", "bad " + junit_fffd + " byte"},
      {"\x7F \xC2\x85 \xC3\xAF \xF0\x9F\x98\x80", "\x7F \xC2\x85 \xC3\xAF \xF0\x9F\x98\x80"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  // The input is streamed on failure to tell which row broke.
  for (const auto& row : rows) EXPECT_EQ(xml_escape(row.in), row.out) << row.in;
}

TEST(XmlEscape, ElementTextKeepsTabsAndLineFeedsAndDropsCarriageReturns) {
  // "one\r\ntwo\r\n" becomes "one\ntwo\n" because only the carriage returns are dropped. A lone
  // one vanishes without leaving a line break, which joins the words around it.
  const struct {
    std::string_view in;
    std::string out;
  } rows[] = {
      {"a\tb", "a\tb"},
      {"one\ntwo", "one\ntwo"},
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"lone\rcarriage", "lonecarriage"},
      {"\n", "\n"},
      {"<&\">'", "&lt;&amp;&quot;&gt;'"},
      {"\x01\x0B", junit_fffd + junit_fffd},
      {"&#9;", "&amp;#9;"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(xml_text(row.in), row.out) << row.in;
}

TEST(JunitMessages, OnePerFindingInOrder) {
  // Covers the three kinds of compatibility, with a second breaking finding whose empty
  // description must still yield a message, so that messages and findings stay in step.
  const std::vector<domain::ApiFinding> findings = {
      {.path = "$.a", .rule_id = "API001", .compatibility = Compatibility::Breaking, .description = "removed a"},
      {.path = "$.b", .compatibility = Compatibility::NonBreaking, .description = "added b"},
      {.path = "$.c", .compatibility = Compatibility::Review, .description = "unclassified c"},
      {.path = "$.d", .compatibility = Compatibility::Breaking, .description = ""},
  };
  const auto messages = case_messages(findings);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].text, "removed a");
  EXPECT_EQ(messages[1].text, "Non-breaking change: added b");
  EXPECT_EQ(messages[2].text, "Needs review: unclassified c");
  EXPECT_EQ(messages[3].text, "");
  EXPECT_EQ(messages[2].compatibility, Compatibility::Review);
  EXPECT_TRUE(case_messages({}).empty());
}

TEST(JunitMessages, BodyJoinsEscapedMessagesWithLineFeeds) {
  EXPECT_EQ(message_body({}), "");
  // One empty message and no message at all look the same; only a second message brings in a line
  // feed.
  EXPECT_EQ(message_body({""}), "");
  EXPECT_EQ(message_body({"", ""}), "\n");
  EXPECT_EQ(message_body({"a <b>", "c\r\nd"}), "a &lt;b&gt;\nc\nd");
}

// Left and right are placeholders that the JUnit writer does not read. No summary is set, so a
// case counts as changed in junit_run until a test gives it an empty summary or an error.
BatchCaseResult junit_case(std::string name, std::string mode = "text") {
  BatchCaseResult result;
  result.name = std::move(name);
  result.mode = std::move(mode);
  result.left = "/l";
  result.right = "/r";
  return result;
}

// Derives the counts from the cases: an error counts as failed, a summary with no differences as
// passed, and the rest as changed. Four cases with one passed and one failed leave two changed.
BatchReport junit_run(std::vector<BatchCaseResult> cases) {
  BatchReport report;
  for (const auto& c : cases) {
    if (c.error) ++report.failed;
    else if (c.summary && c.summary->total == 0) ++report.passed;
  }
  // The size has to be read before the cases are moved into the report below.
  report.total = cases.size();
  report.changed = report.total - report.passed - report.failed;
  report.cases = std::move(cases);
  return report;
}

TEST(JunitReport, EmptyRunIsOneEmptySuite) {
  // Opening and closing tags stay on separate lines even with no case between them.
  EXPECT_EQ(junit_report(junit_run({})), "<testsuite name=\"Quorvel\" tests=\"0\" failures=\"0\" errors=\"0\">\n</testsuite>\n");
}

TEST(JunitReport, ErrorFailureAndPassingCases) {
  auto clean = junit_case("clean");
  clean.summary = domain::ComparisonSummary{};
  auto failed = junit_case("gone");
  // This case has an error, a failed check and a finding at once. Only the error element and the
  // note may appear, yet the case counts under both failures and errors, which gives failures=3
  // and errors=1.
  failed.error = "Left source /l: The selected source was not found";
  failed.fails_check = true;
  failed.findings = {{.path = "$", .compatibility = Compatibility::Breaking, .description = "never shown"}};
  failed.notes = {"a note"};
  auto changed = junit_case("changed");
  changed.summary = domain::ComparisonSummary{.added = 1, .changed = 1, .total = 3};
  changed.fails_check = true;
  // The carriage return is dropped and the line feed kept, so this one warning spans two lines of
  // system-err.
  changed.warnings = {"w1\r\nw2"};
  // With neither summary nor breaking count there is nothing to say, so the failure is expected
  // with an empty message.
  auto silent = junit_case("no summary");
  silent.fails_check = true;
  EXPECT_EQ(junit_report(junit_run({clean, failed, changed, silent})),
            "<testsuite name=\"Quorvel\" tests=\"4\" failures=\"3\" errors=\"1\">\n"
            "  <testcase name=\"clean\" classname=\"text\">\n"
            "  </testcase>\n"
            "  <testcase name=\"gone\" classname=\"text\">\n"
            "    <error message=\"Left source /l: The selected source was not found\"/>\n"
            "    <system-err>note: a note</system-err>\n"
            "  </testcase>\n"
            "  <testcase name=\"changed\" classname=\"text\">\n"
            "    <failure message=\"3 differences, including 1 warning\" type=\"changed\"/>\n"
            "    <system-err>warning: w1\nw2</system-err>\n"
            "  </testcase>\n"
            "  <testcase name=\"no summary\" classname=\"text\">\n"
            "    <failure message=\"\" type=\"changed\"/>\n"
            "  </testcase>\n"
            "</testsuite>\n");
}

// One finding of each kind. The last description holds markup, so the tests also see escaping
// inside the failure body.
std::vector<domain::ApiFinding> junit_findings() {
  return {
      {.path = "$.a", .rule_id = "API001", .compatibility = Compatibility::Breaking, .description = "a was removed"},
      {.path = "$.b", .compatibility = Compatibility::NonBreaking, .description = "b was added"},
      {.path = "$.c", .compatibility = Compatibility::Review, .description = "c <changed>"},
  };
}

TEST(JunitReport, ApiFindingsUnderEachCheck) {
  auto breaking_only = junit_case("only breaking", "api");
  breaking_only.summary = domain::ComparisonSummary{.added = 1, .removed = 1, .changed = 1, .total = 3};
  breaking_only.fail_on = domain::FailOn::Breaking;
  breaking_only.fails_check = true;
  breaking_only.breaking = 1;
  breaking_only.findings = junit_findings();
  // Copied once the findings and counts are filled in, so the two cases differ only in name and
  // check. The same three findings are then split between failure and system-out in one case and
  // kept together in the other.
  auto any = breaking_only;
  any.name = "any";
  any.fail_on = domain::FailOn::Any;
  auto allowed = junit_case("allowed", "api");
  allowed.summary = domain::ComparisonSummary{.added = 1, .total = 1};
  allowed.fail_on = domain::FailOn::Breaking;
  allowed.breaking = 0;
  // Takes only the non-breaking finding. The case passes its check, so the message is expected in
  // system-out with no failure element.
  allowed.findings = {junit_findings()[1]};
  auto all_non_breaking = allowed;
  all_non_breaking.name = "non-breaking failing";
  // The same finding with the check failing: its message still goes to system-out, which leaves
  // the failure without a body and therefore self-closing.
  all_non_breaking.fails_check = true;
  EXPECT_EQ(junit_report(junit_run({breaking_only, any, allowed, all_non_breaking})),
            "<testsuite name=\"Quorvel\" tests=\"4\" failures=\"3\" errors=\"0\">\n"
            "  <testcase name=\"only breaking\" classname=\"api\">\n"
            "    <failure message=\"1 breaking API change, 1 item to review\" type=\"breaking\">a was removed\n"
            "Needs review: c &lt;changed&gt;</failure>\n"
            "    <system-out>Non-breaking change: b was added</system-out>\n"
            "  </testcase>\n"
            "  <testcase name=\"any\" classname=\"api\">\n"
            "    <failure message=\"3 differences (1 breaking)\" type=\"changed\">a was removed\n"
            "Non-breaking change: b was added\n"
            "Needs review: c &lt;changed&gt;</failure>\n"
            "  </testcase>\n"
            "  <testcase name=\"allowed\" classname=\"api\">\n"
            "    <system-out>Non-breaking change: b was added</system-out>\n"
            "  </testcase>\n"
            "  <testcase name=\"non-breaking failing\" classname=\"api\">\n"
            "    <failure message=\"0 breaking API changes\" type=\"breaking\"/>\n"
            "    <system-out>Non-breaking change: b was added</system-out>\n"
            "  </testcase>\n"
            "</testsuite>\n");
}

TEST(JunitReport, AnEmptyDescriptionLeavesTheFailureSelfClosing) {
  auto result = junit_case("empty", "api");
  result.summary = domain::ComparisonSummary{.removed = 1, .total = 1};
  result.fails_check = true;
  result.breaking = 1;
  // The only message is empty, so the body text is empty although the list of messages is not.
  result.findings = {{.path = "$", .rule_id = "API001", .compatibility = Compatibility::Breaking, .description = ""}};
  EXPECT_NE(junit_report(junit_run({result})).find("    <failure message=\"1 difference (1 breaking)\" type=\"changed\"/>\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvel::cli
