/*
 * Writes a batch report as JUnit XML by appending to one string. junit_report opens the suite with
 * its counts and lets append_case add each case, whose findings first become messages and then go
 * into a failure body or the case's output. Text from the report is escaped before it is put into
 * a template: attributes through xml_escape, element text through append_body. The templates add
 * no escaping themselves, so a new one must be given escaped text.
 */
#include "face/cli/batch/junit_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "face/cli/reports/counts.hpp"

namespace quorvel::cli {

namespace {

using comparison::batch::BatchCaseResult;
using domain::Compatibility;

constexpr auto SUITE_OPEN = "<testsuite name=\"Quorvel\" tests=\"{}\" failures=\"{}\" errors=\"{}\">\n";
constexpr auto SUITE_CLOSE = "</testsuite>\n";
constexpr auto CASE_OPEN = "  <testcase name=\"{}\" classname=\"{}\">\n";
constexpr auto CASE_CLOSE = "  </testcase>\n";
constexpr auto ERROR_ELEMENT = "    <error message=\"{}\"/>\n";
constexpr auto FAILURE_WITH_BODY = "    <failure message=\"{}\" type=\"{}\">{}</failure>\n";
constexpr auto FAILURE_EMPTY = "    <failure message=\"{}\" type=\"{}\"/>\n";
constexpr auto SYSTEM_OUT = "    <system-out>{}</system-out>\n";
constexpr auto SYSTEM_ERR = "    <system-err>{}</system-err>\n";
constexpr auto NEEDS_REVIEW = "Needs review: {}";
constexpr auto NON_BREAKING = "Non-breaking change: {}";
constexpr auto CHANGED_WITH_BREAKING = "{} ({} breaking)";
constexpr auto WARNING_LINE = "warning: {}";
constexpr auto NOTE_LINE = "note: {}";
constexpr char32_t REPLACEMENT = 0xFFFD;

// Element text keeps tabs and line feeds as they are and drops carriage returns; an attribute
// keeps all three, as references, since a parser would turn them into spaces.
void append_escaped(std::string& out, std::string_view text, bool element_text) {
  // The loop has no step of its own: next_code_point moves `at` past what it read.
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = encodings::next_code_point(text, at);
    switch (c) {
      case '\t': out += element_text ? "\t" : "&#9;"; break;
      case '\n': out += element_text ? "\n" : "&#10;"; break;
      case '\r': if (!element_text) out += "&#13;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // XML 1.0 forbids these characters even as references, so one of them would make the whole
        // document unreadable to a parser.
        encodings::append_utf8(out, c < 0x20 || c == 0xFFFE || c == 0xFFFF ? REPLACEMENT : c);
        break;
    }
  }
}

void append_body(std::string& out, const std::vector<std::string_view>& messages) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // The separator goes before every message but the first, so two empty messages still give one
    // line feed.
    if (i != 0) out += '\n';
    append_escaped(out, messages[i], true);
  }
}

// Returns the unescaped message and sets `type`, which points at string literals and so stays
// valid after the call. Without a breaking count the message is just the difference count, or
// empty when there is no summary either.
std::string failure_message(const BatchCaseResult& result, const std::vector<CaseMessage>& messages,
                            std::string_view& type) {
  const std::string differences = result.summary ? reports::difference_count(*result.summary) : std::string();
  type = "changed";
  if (!result.breaking) return differences;
  if (result.fail_on == domain::FailOn::Breaking) {
    type = "breaking";
    // Findings to review are counted from the messages, because the result carries only the number
    // of breaking ones.
    const auto to_review = static_cast<std::uint64_t>(
        std::ranges::count(messages, Compatibility::Review, &CaseMessage::compatibility));
    return reports::breaking_count(*result.breaking, to_review);
  }
  // The case fails on any difference, so the total leads and the breaking share follows: 3
  // differences with 1 breaking give "3 differences (1 breaking)".
  return fmt::format(CHANGED_WITH_BREAKING, differences, *result.breaking);
}

void append_failure(std::string& out, const BatchCaseResult& result, const std::vector<CaseMessage>& messages) {
  std::string_view type;
  const std::string message = failure_message(result, messages, type);
  // Under a breaking-only check the non-breaking messages did not fail the case: they are output.
  std::vector<std::string_view> body;
  std::vector<std::string_view> output;
  for (const CaseMessage& m : messages) {
    // Only non-breaking messages step aside. Those to review stay in the failure body even under a
    // breaking-only check.
    const bool aside = result.fail_on == domain::FailOn::Breaking && m.compatibility == Compatibility::NonBreaking;
    (aside ? output : body).push_back(m.text);
  }
  std::string body_text;
  append_body(body_text, body);
  // The joined text is tested, not the list: a single message with an empty description also gives
  // the self-closing form.
  if (body_text.empty()) out += fmt::format(FAILURE_EMPTY, xml_escape(message), type);
  else out += fmt::format(FAILURE_WITH_BODY, xml_escape(message), type, body_text);
  if (!output.empty()) out += fmt::format(SYSTEM_OUT, message_body(output));
}

void append_case(std::string& out, const BatchCaseResult& result) {
  out += fmt::format(CASE_OPEN, xml_escape(result.name), xml_escape(result.mode));
  const std::vector<CaseMessage> messages = case_messages(result.findings);
  // The order decides what is shown. An error hides the findings and any failed check, so a case
  // gets an error or a failure element, never both.
  if (result.error) {
    out += fmt::format(ERROR_ELEMENT, xml_escape(*result.error));
  } else if (result.fails_check) {
    append_failure(out, result, messages);
  } else if (!messages.empty()) {
    std::vector<std::string_view> all;
    all.reserve(messages.size());
    for (const CaseMessage& m : messages) all.push_back(m.text);
    out += fmt::format(SYSTEM_OUT, message_body(all));
  }
  // Warnings and notes are written whatever branch was taken above, so a case that could not be
  // run still shows them.
  if (!result.warnings.empty() || !result.notes.empty()) {
    std::vector<std::string> lines;
    lines.reserve(result.warnings.size() + result.notes.size());
    for (const std::string& warning : result.warnings) lines.push_back(fmt::format(WARNING_LINE, warning));
    for (const std::string& note : result.notes) lines.push_back(fmt::format(NOTE_LINE, note));
    // The views point into `lines`, which has to stay alive and unchanged until message_body
    // returns.
    out += fmt::format(SYSTEM_ERR, message_body(std::vector<std::string_view>(lines.begin(), lines.end())));
  }
  out += CASE_CLOSE;
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, true);
  return out;
}

std::vector<CaseMessage> case_messages(const std::vector<domain::ApiFinding>& findings) {
  std::vector<CaseMessage> messages;
  messages.reserve(findings.size());
  for (const domain::ApiFinding& finding : findings) {
    // A breaking description gets no prefix, so an empty one gives an empty message; the other two
    // kinds are never empty.
    switch (finding.compatibility) {
      case Compatibility::Review: messages.push_back({finding.compatibility, fmt::format(NEEDS_REVIEW, finding.description)}); break;
      case Compatibility::NonBreaking: messages.push_back({finding.compatibility, fmt::format(NON_BREAKING, finding.description)}); break;
      case Compatibility::Breaking: messages.push_back({finding.compatibility, finding.description}); break;
    }
  }
  return messages;
}

std::string message_body(const std::vector<std::string_view>& messages) {
  std::string out;
  append_body(out, messages);
  return out;
}

std::string junit_report(const comparison::batch::BatchReport& report) {
  // Counts every case with fails_check set, including one that also has an error and is written
  // with an error element.
  const auto failures = std::ranges::count_if(report.cases, [](const BatchCaseResult& c) { return c.fails_check; });
  std::string out = fmt::format(SUITE_OPEN, report.total, failures, report.failed);
  for (const BatchCaseResult& result : report.cases) append_case(out, result);
  out += SUITE_CLOSE;
  return out;
}

}  // namespace quorvel::cli
