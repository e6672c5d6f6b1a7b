// A batch report built from bytes, written as JUnit XML and as a SARIF log: the JUnit text is
// well-formed XML to the pull tokenizer, valid UTF-8 without raw controls, its counts match the
// cases and its names read back as written; the SARIF text is the tree written indented, reads
// back as JSON, every ruleId is one of the tool's rules, every level one of three, and every uri
// holds only kept characters and "%XX". The escapers on raw bytes give UTF-8 without markup.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/value/json_writer.hpp"
#include "dispatch/batch/batch_report.hpp"
#include "driver/fuzz_check.hpp"
#include "face/cli/batch/junit_report.hpp"
#include "face/cli/batch/sarif_report.hpp"
#include "formats/json/syntax.hpp"
#include "formats/xml/pull/attributes.hpp"
#include "formats/xml/pull/reader.hpp"

namespace {

using namespace quorvel;
using comparison::batch::BatchCaseResult;
using comparison::batch::BatchReport;
namespace pull = comparison::xml::pull;

// Cases past this cap are dropped from the report, but their bytes still reach the escapers, which
// get the whole input.
constexpr std::size_t MOST_CASES = 64;
// The full set a result's ruleId may come from. API001 to API012 match the ids add_item makes, so
// a new rule has to be entered here or check_sarif fails.
constexpr std::array<std::string_view, 17> RULE_IDS = {
    "quorvel/comparison-changed", "quorvel/comparison-failed", "quorvel/comparison-warning",
    "API001", "API002", "API003", "API004", "API005", "API006", "API007", "API008", "API009", "API010", "API011", "API012",
    "quorvel/api-change", "quorvel/api-review"};

// A field the input leaves out reads as empty, so short inputs still make a case. Bytes that are
// not UTF-8 are replaced here, which keeps the report's texts valid.
std::string field(const std::vector<std::string_view>& fields, std::size_t i) {
  return i < fields.size() ? encodings::lossy_utf8(fields[i]) : std::string();
}

void add_item(BatchCaseResult& result, std::string_view item) {
  const std::uint8_t kind = fuzz::take_byte(item);
  if (kind % 3 == 0) return result.warnings.push_back(encodings::lossy_utf8(item));
  if (kind % 3 == 1) return result.notes.push_back(encodings::lossy_utf8(item));
  const std::uint8_t how = fuzz::take_byte(item);
  domain::ApiFinding finding;
  finding.compatibility = static_cast<domain::Compatibility>(how % 3);
  // Only a breaking finding can get a rule id, and only with bit 4 set. The number wraps at
  // twelve: how >> 3 of 11 gives API012, 12 gives API001 again.
  if (finding.compatibility == domain::Compatibility::Breaking && (how & 4) != 0)
    finding.rule_id = fmt::format("API{:03}", 1 + (how >> 3) % 12);
  // Each level has its own separator: 0x1E between cases, 0x1F between fields, 0x1D within a
  // finding. Parts after the second are ignored.
  const auto parts = fuzz::split_at(item, '\x1D');
  finding.path = field(parts, 0);
  finding.description = field(parts, 1);
  result.findings.push_back(std::move(finding));
}

// A case: a flags byte, a count byte, then name, left, right, mode, error and items between
// 0x1F bytes.
BatchCaseResult read_case(std::string_view bytes) {
  // Both bytes are taken before the split, so a flags or count byte of 0x1F is not mistaken for a
  // separator.
  const std::uint8_t flags = fuzz::take_byte(bytes);
  const std::uint8_t count = fuzz::take_byte(bytes);
  const auto fields = fuzz::split_at(bytes, '\x1F');
  BatchCaseResult result;
  result.name = field(fields, 0);
  result.left = field(fields, 1);
  result.right = field(fields, 2);
  result.mode = field(fields, 3);
  // Field 4 stays reserved for the error even when the flag is off, so the items start at field 5
  // either way.
  if ((flags & 1) != 0) result.error = field(fields, 4);
  // An error forces fails_check. The failure counts in check_junit rely on this: cases with an
  // error are a subset of those that fail.
  result.fails_check = (flags & 2) != 0 || result.error.has_value();
  result.fail_on = (flags & 4) != 0 ? domain::FailOn::Breaking : domain::FailOn::Any;
  // A case with an error gets no summary. The top two flag bits add 0 to 3 to the total: count 0
  // with flags 0x08 gives total 0, a passed case, while flags 0x48 gives total 1 with nothing
  // changed.
  if ((flags & 8) != 0 && !result.error)
    result.summary = domain::ComparisonSummary{.changed = count, .total = std::uint64_t{count} + (flags >> 6)};
  for (std::size_t i = 5; i < fields.size(); ++i) add_item(result, fields[i]);
  // Has to follow the item loop, since it counts the findings added there.
  if ((flags & 16) != 0)
    result.breaking = std::ranges::count(result.findings, domain::Compatibility::Breaking, &domain::ApiFinding::compatibility);
  return result;
}

BatchReport read_report(std::string_view input) {
  BatchReport report;
  for (const std::string_view bytes : fuzz::split_at(input, '\x1E')) {
    if (report.cases.size() == MOST_CASES) break;
    report.cases.push_back(read_case(bytes));
    const auto& result = report.cases.back();
    // Each case raises at most one counter, so the subtraction below cannot wrap. A case with
    // neither error nor summary falls into the remainder and counts as changed.
    if (result.error) ++report.failed;
    else if (result.summary && result.summary->total == 0) ++report.passed;
  }
  report.total = report.cases.size();
  report.changed = report.total - report.passed - report.failed;
  return report;
}

// What an escaped text reads back as: controls, noncharacters and bytes that are not UTF-8 as
// U+FFFD; in element text carriage returns gone.
std::string read_back_form(std::string_view text, bool element_text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = encodings::next_code_point(text, at);
    if (c == '\r' && element_text) continue;
    // Tab, line feed and carriage return survive in attributes only when written as character
    // references, because XML normalisation turns the raw characters into spaces. Any other
    // control, such as 0x01, is expected back as U+FFFD.
    const bool kept = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
    encodings::append_utf8(out, kept ? c : 0xFFFD);
  }
  return out;
}

void check_xml_characters(std::string_view xml) {
  FUZZ_CHECK(encodings::is_valid_utf8(xml));
  // A raw carriage return is refused too: XML parsers turn it into a line feed, so it would not
  // read back.
  FUZZ_CHECK(std::ranges::none_of(xml, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n'; }));
  // The UTF-8 forms of U+FFFE and U+FFFF, which are valid UTF-8 but not allowed in XML.
  FUZZ_CHECK(xml.find("\xEF\xBF\xBE") == std::string_view::npos && xml.find("\xEF\xBF\xBF") == std::string_view::npos);
}

// Walks the attributes up to the first with this name and gives its normalised value. A malformed
// attribute on the way fails the check, and so does a missing one.
std::string attribute(std::string_view tag, std::string_view name) {
  pull::Attributes walk(tag);
  while (auto next = walk.next()) {
    FUZZ_CHECK(next->has_value());
    if ((*next)->name != name) continue;
    auto value = pull::normalize_attribute_value((*next)->value);
    FUZZ_CHECK(value.has_value());
    return *value;
  }
  FUZZ_CHECK(false);
  return {};
}

void check_junit(const BatchReport& report) {
  const std::string xml = cli::junit_report(report);
  check_xml_characters(xml);
  pull::Reader reader(xml);
  std::size_t cases = 0;
  std::size_t errors = 0;
  std::size_t failures = 0;
  bool suite = false;
  for (;;) {
    const auto event = reader.next();
    FUZZ_CHECK(event.has_value());
    if (event->kind == pull::EventKind::end_of_input) break;
    if (event->kind == pull::EventKind::text || event->kind == pull::EventKind::reference) continue;
    FUZZ_CHECK(event->kind == pull::EventKind::start || event->kind == pull::EventKind::end ||
               event->kind == pull::EventKind::empty);
    if (event->kind == pull::EventKind::end) continue;
    if (event->name == "testsuite") {
      // The last branch below admits no wrapper element, so the suite is the root and the only
      // element open at this point.
      FUZZ_CHECK(!suite && reader.open_elements().size() == 1);
      suite = true;
      const auto fails = std::ranges::count_if(report.cases, [](const auto& c) { return c.fails_check; });
      FUZZ_CHECK(attribute(event->content, "tests") == std::to_string(report.total));
      // This attribute counts every case that fails, errors included, while the failure elements
      // counted at the end leave errors out. One case with an error and one plain failure give "2"
      // here but a single failure element.
      FUZZ_CHECK(attribute(event->content, "failures") == std::to_string(fails));
      FUZZ_CHECK(attribute(event->content, "errors") == std::to_string(report.failed));
    } else if (event->name == "testcase") {
      FUZZ_CHECK(cases < report.cases.size());
      // Cases are matched by position, so they must be written in report order.
      FUZZ_CHECK(attribute(event->content, "name") == read_back_form(report.cases[cases].name, false));
      FUZZ_CHECK(attribute(event->content, "classname") == read_back_form(report.cases[cases].mode, false));
      ++cases;
    } else if (event->name == "error") {
      // The counter has already moved past the current case, so its owner is at cases - 1; the
      // test for zero guards that index.
      FUZZ_CHECK(cases != 0 && report.cases[cases - 1].error);
      FUZZ_CHECK(attribute(event->content, "message") == read_back_form(*report.cases[cases - 1].error, false));
      ++errors;
    } else if (event->name == "failure") {
      ++failures;
    } else {
      FUZZ_CHECK(event->name == "system-out" || event->name == "system-err");
    }
  }
  FUZZ_CHECK(suite && reader.open_elements().empty());
  FUZZ_CHECK(cases == report.total && errors == report.failed);
  FUZZ_CHECK(failures == static_cast<std::size_t>(std::ranges::count_if(
                             report.cases, [](const auto& c) { return c.fails_check && !c.error; })));
}

bool uri_characters(std::string_view uri) {
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    if (c == '%') {
      // Two digits must follow: "%41" passes, "%4" does not. Only uppercase hex is accepted.
      if (i + 2 >= uri.size()) return false;
      for (const char digit : uri.substr(i + 1, 2))
        if (!((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F'))) return false;
      i += 2;
      continue;
    }
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("-._~/:@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
    if (!kept) return false;
  }
  return true;
}

std::size_t expected_results(const BatchReport& report) {
  std::size_t count = 0;
  for (const auto& c : report.cases) {
    // An error hides the case's findings and summary, and findings replace the summary, but
    // warnings always add theirs. An error with three findings and two warnings gives 3 results;
    // without the error it gives 5. Notes add none.
    if (c.error) ++count;
    else if (!c.findings.empty()) count += c.findings.size();
    else if (c.summary && c.summary->total != 0) ++count;
    count += c.warnings.size();
  }
  return count;
}

void check_sarif(const BatchReport& report) {
  const std::string text = cli::sarif_text(report.cases);
  FUZZ_CHECK(text == value::to_pretty_json(cli::sarif_report(report.cases)) + "\n");
  const auto read = comparison::json::syntax::read_value(text);
  FUZZ_CHECK(read.has_value());
  const value::Value* results = read->value.get("runs")->at(0)->get("results");
  // Checked before the loop, so a dropped or doubled result is caught even if each remaining one
  // is well formed.
  FUZZ_CHECK(results != nullptr && results->as_array().size() == expected_results(report));
  for (const value::Value& result : results->as_array()) {
    FUZZ_CHECK(std::ranges::find(RULE_IDS, result.get("ruleId")->as_string()) != RULE_IDS.end());
    const std::string& level = result.get("level")->as_string();
    FUZZ_CHECK(level == "error" || level == "warning" || level == "note");
    const auto& uri = result.get("locations")->at(0)->get("physicalLocation")->get("artifactLocation")->get("uri")->as_string();
    FUZZ_CHECK(uri_characters(uri));
  }
}

// The escapers on bytes as they come, not only on the report's UTF-8 texts.
void check_escapers(std::string_view raw) {
  for (const std::string& escaped : {cli::xml_escape(raw), cli::xml_text(raw)}) {
    check_xml_characters(escaped);
    FUZZ_CHECK(escaped.find_first_of("<>\"") == std::string::npos);
    // Every ampersand must begin one of the listed references; a bare one means the input's own
    // got through unescaped.
    for (std::size_t at = escaped.find('&'); at != std::string::npos; at = escaped.find('&', at + 1)) {
      const std::string_view rest = std::string_view(escaped).substr(at);
      FUZZ_CHECK(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                 rest.starts_with("&quot;") || rest.starts_with("&#9;") || rest.starts_with("&#10;") ||
                 rest.starts_with("&#13;"));
    }
  }
  // Element text keeps tabs and line feeds raw, so numeric references are allowed only from
  // xml_escape.
  FUZZ_CHECK(cli::xml_text(raw).find('&' + std::string("#")) == std::string::npos);
  FUZZ_CHECK(uri_characters(cli::location_uri(raw).substr(cli::location_uri(raw).starts_with("file:") ? 5 : 0)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  const BatchReport report = read_report(input);
  check_junit(report);
  check_sarif(report);
  // Gets the unsplit input, with the separators and invalid bytes that the report's fields no
  // longer hold.
  check_escapers(input);
  return 0;
}
