/*
 * Compares two HTTP messages by reading each into a document, handing both documents to the
 * structured engine, and then reworking the differences it returns. The rework runs in a fixed
 * order: notes about ignored headers are cleaned, start-line differences that one side does not
 * state are dropped, and then each remaining difference has its values redacted before a sentence
 * is made from them. All of this runs as one job on the structured worker.
 */
#include "engines/http/comparison.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "formats/http/credentials.hpp"
#include "formats/http/message.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "base/value/tree_bridge.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"
#include "base/errors/lossy_text.hpp"
#include "base/value/json_string.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::http {

namespace {

using domain::DifferenceType;
using domain::StructuredDifference;
using value::Value;

constexpr std::string_view headers_path = "$.headers";
// Must match the engine's note word for word, since clean_notes compares whole strings; a change
// of wording there would let the notes through.
constexpr std::string_view ignore_note_template = "Nothing in either file is at {}, so ignoring it changed nothing";
constexpr std::string_view changed_nothing = "changed nothing";
constexpr std::string_view path_hint_start = "Paths name members after a dot";

constexpr std::array<std::string_view, 6> default_ignored{"date", "server", "set-cookie", "set-cookie2", "x-request-id",
                                                         "traceparent"};

// Ties a start-line path to the words used for it. Strings are quoted for the reason phrase, which
// may hold spaces, and shown bare for the others, as in "Status code changed from 200 to 404".
struct StartLineLabel {
  std::string_view path;
  std::string_view label;
  bool quoted;
};
constexpr std::array<StartLineLabel, 5> start_line_labels{{
    {"$.httpVersion", "HTTP version", false},
    {"$.status", "Status code", false},
    {"$.statusText", "Reason phrase", true},
    {"$.method", "Method", false},
    {"$.target", "Request target", false},
}};

std::vector<std::string> ignore_paths(const HttpCompareOptions& options) {
  std::vector<std::string> paths;
  for (const std::string& entry : options.ignored_headers) {
    // Without a colon, find gives npos and the whole entry is the name. " X-Trace : abc" is cut to
    // " X-Trace ", then trimmed and lowercased, and ends as the path $.headers["x-trace"].
    const std::string_view name = std::string_view(entry).substr(0, entry.find(':'));
    paths.push_back(value::object_path(
        headers_path, encodings::unicode_lowercase(std::string(encodings::trim_unicode_white_space(name)))));
  }
  return paths;
}

// Removes the notes that ignoring one of these paths had no effect. The path hint is handled
// second, because it may go only once no other "changed nothing" note remains beside it.
void clean_notes(std::vector<std::string>& notes, const std::vector<std::string>& paths) {
  std::erase_if(notes, [&](const std::string& note) {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::string& path) { return note == fmt::format(fmt::runtime(ignore_note_template), path); });
  });
  if (std::none_of(notes.begin(), notes.end(), [](const std::string& n) { return n.ends_with(changed_nothing); }))
    std::erase_if(notes, [](const std::string& note) { return note.starts_with(path_hint_start); });
}

domain::ComparisonSummary recounted(const std::vector<StructuredDifference>& differences) {
  domain::ComparisonSummary summary;
  for (const StructuredDifference& d : differences) {
    switch (d.difference_type) {
      case DifferenceType::Added: ++summary.added; break;
      case DifferenceType::Removed: ++summary.removed; break;
      case DifferenceType::TypeChanged: ++summary.type_changes; break;
      // A reordered array has no counter of its own and counts as a change.
      case DifferenceType::Changed:
      case DifferenceType::ArrayReordered: ++summary.changed; break;
      case DifferenceType::Warning:
        ++summary.warnings;
        if (d.severity == domain::DifferenceSeverity::Material) ++summary.unverified_warnings;
        break;
    }
  }
  return summary;
}

void filter_start_line(domain::StructuredComparisonResult& result, const ParsedHttpMessage& left,
                       const ParsedHttpMessage& right) {
  // A side that does not state its version or reason phrase gives nothing to compare, so such a
  // difference is dropped.
  const bool versions = left.has_http_version && right.has_http_version;
  const bool reasons = left.has_reason_phrase && right.has_reason_phrase;
  const std::size_t removed = std::erase_if(result.differences, [&](const StructuredDifference& d) {
    return (d.path == "$.httpVersion" && !versions) || (d.path == "$.statusText" && !reasons);
  });
  if (removed == 0) return;
  // Ids are positions in the list, so they are numbered again from 0 to close the gaps.
  for (std::size_t i = 0; i < result.differences.size(); ++i) result.differences[i].id = i;
  result.summary = recounted(result.differences);
}

// Left text, right text, then the sentence that fits which of them exist; none keeps the engine's.
std::optional<std::string> sentence(std::string_view changed, std::string_view added, std::string_view removed,
                                    std::string_view subject, const std::optional<std::string>& left,
                                    const std::optional<std::string>& right) {
  if (left && right) return fmt::format(fmt::runtime(changed), subject, *left, *right);
  if (right) return fmt::format(fmt::runtime(added), subject, *right);
  if (left) return fmt::format(fmt::runtime(removed), subject, *left);
  return std::nullopt;
}

bool is_array_index(std::string_view text) {
  // One leading '+' is allowed, so "+1" passes; "+", "1a" and numbers too large for 64 bits do
  // not.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size();
}

// The header a difference's path names; none when the path is not about one header.
std::optional<std::string> header_of(std::string_view path) {
  if (path.size() < headers_path.size() || !path.starts_with(headers_path)) return std::nullopt;
  std::string_view rest = path.substr(headers_path.size());
  // For $.headers["content-type"][0] the last bracket holds 0, so it is cut off and
  // ["content-type"] is left to be read as the name.
  const std::size_t open = rest.rfind('[');
  if (open != std::string_view::npos && rest.ends_with(']') && is_array_index(rest.substr(open + 1, rest.size() - open - 2))) {
    // $.headers[0] is an element of the headers value itself, with no name before the index.
    if (open == 0) return std::nullopt;
    rest = rest.substr(0, open);
  }
  std::string name;
  if (rest.starts_with('[')) {
    if (rest.size() < 2 || !rest.ends_with(']')) return std::nullopt;
    auto decoded = value::read_json_string(rest.substr(1, rest.size() - 2));
    if (!decoded) return std::nullopt;
    name = std::move(*decoded);
  } else if (rest.starts_with('.')) {
    name = std::string(rest.substr(1));
  } else {
    return std::nullopt;
  }
  // A dot or bracket left in the name means the path may lead deeper, as in $.headers.date.x, so
  // it is not worded as one header.
  if (name.empty() || name.find_first_of(".[") != std::string::npos) return std::nullopt;
  return name;
}

void describe(StructuredDifference& d) {
  for (const StartLineLabel& label : start_line_labels) {
    if (d.path != label.path) continue;
    const auto left = describe_status_line(d.left_value, label.quoted);
    const auto right = describe_status_line(d.right_value, label.quoted);
    // A string "404" against the number 404 reads the same in words: the engine's description
    // says what differs.
    if (left && right && *left == *right) return;
    // With no text on either side, for example null against absent, the engine's description
    // stays.
    if (auto text = sentence("{} changed from {} to {}", "{} added: {}", "{} removed: {}", label.label, left, right))
      d.description = std::move(*text);
    return;
  }
  const auto name = header_of(d.path);
  if (!name) return;
  std::optional<std::string> text;
  // For a credential header the sentence tells just that it changed, came or went, not its value.
  // Presence is tested with has_value, so a null counts as present here, unlike in
  // describe_header.
  if (is_credential_path(d.path)) {
    const bool left = d.left_value.has_value();
    const bool right = d.right_value.has_value();
    if (left && right) text = fmt::format("Header {} changed", *name);
    else if (right) text = fmt::format("Header {} added", *name);
    else if (left) text = fmt::format("Header {} removed", *name);
  } else {
    text = sentence("Header {} changed from {} to {}", "Header {} added: {}", "Header {} removed: {}", *name,
                    describe_header(d.left_value), describe_header(d.right_value));
  }
  // display_path is set together with the sentence, so a header that gets no sentence keeps both
  // as the engine left them.
  if (!text) return;
  d.description = std::move(*text);
  d.display_path = *name;
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare_body(std::string_view left_text,
                                                                                std::string_view right_text,
                                                                                const HttpCompareOptions& options) {
  auto left = parse(left_text, "Left");
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = parse(right_text, "Right");
  if (!right) return std::unexpected(std::move(right.error()));
  domain::StructuredCompareOptions structured;
  structured.ignore_paths = ignore_paths(options);
  // The body spellings were kept from reading: `body_spellings` would read each body again.
  auto result = structured::result_from_documents(std::move(left->document), std::move(right->document), {}, structured,
                                                 left->spellings, right->spellings);
  if (!result) return std::unexpected(std::move(result.error()));
  // Needs the same paths that were given to the engine, as the notes are matched by them.
  clean_notes(result->notes, structured.ignore_paths);
  // The documents have been moved from by now; this reads just the has_ flags. It runs before the
  // loop so that dropped differences are not worded.
  filter_start_line(*result, *left, *right);
  for (StructuredDifference& d : result->differences) {
    // Before the wording, which quotes values: a text may still hold a header line.
    if (d.left_value) redact_texts(*d.left_value);
    if (d.right_value) redact_texts(*d.right_value);
    describe(d);
  }
  return result;
}

}  // namespace

HttpCompareOptions HttpCompareOptions::with_default_ignored_headers() {
  return HttpCompareOptions{std::vector<std::string>(default_ignored.begin(), default_ignored.end())};
}

std::optional<std::string> describe_status_line(const std::optional<Value>& v, bool quote_strings) {
  // Null and absent are treated alike, so a null on the left reads as an addition.
  if (!v || v->is_null()) return std::nullopt;
  if (const std::string* s = v->if_string()) return quote_strings ? errors::quoted_form(*s) : *s;
  // Numbers, arrays and other values appear as compact JSON, so a whole header list reads ["1"].
  return value::to_compact_json(*v);
}

std::optional<std::string> describe_header(const std::optional<Value>& v) { return describe_status_line(v, true); }

std::vector<std::string> differing_headers(const value::Node& left, const value::Node& right,
                                           const std::vector<std::string_view>& names) {
  // Compared in place of a header or a "headers" member that is missing, so one missing on both
  // sides is equal.
  static const value::Node null_value;
  const value::Node* left_headers = left.get("headers");
  const value::Node* right_headers = right.get("headers");
  std::vector<std::string> out;
  for (const std::string_view name : names) {
    const value::Node* l = left_headers != nullptr ? left_headers->get(name) : nullptr;
    const value::Node* r = right_headers != nullptr ? right_headers->get(name) : nullptr;
    if (!(*(l != nullptr ? l : &null_value) == *(r != nullptr ? r : &null_value))) out.emplace_back(name);
  }
  return out;
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare(std::string_view left_text,
                                                                           std::string_view right_text,
                                                                           const HttpCompareOptions& options) {
  return structured::compare_on_worker([&] { return compare_body(left_text, right_text, options); });
}

}  // namespace quorvel::comparison::http
