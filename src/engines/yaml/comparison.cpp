/*
 * Compares two YAML streams by reading both sides, classifying their warnings and handing the
 * trees to the structured comparison. The finished result is then reworded: a side without a
 * document, and whole documents added or removed, get descriptions of their own. That rewording
 * finds its differences by path, type and description text, so it depends on the exact wording the
 * structured comparison uses.
 */
#include "engines/yaml/comparison.hpp"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <utility>
#include <vector>

#include "engines/structured/comparison_entry.hpp"
#include "engines/structured/worker_thread.hpp"
#include "formats/warnings/classify.hpp"
#include "formats/yaml/reading.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::yaml {

namespace {

constexpr std::string_view no_document = "{} YAML does not contain a document";
constexpr std::string_view document_added = "Document {} was added";
constexpr std::string_view document_removed = "Document {} was removed";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Expects a line already trimmed at its start. `---`, `--- # c` and `---# c` are bare markers,
// while `--- word` carries content after the marker and is not.
bool is_marker_only(std::string_view line) {
  if (!line.starts_with("---") && !line.starts_with("...")) return false;
  const std::string_view rest = encodings::trim_start(line.substr(3));
  return rest.empty() || rest.front() == '#';
}

// The document number of a path "$[N]".
std::optional<std::size_t> document_index(std::string_view path) {
  // The shortest path that fits is `$[0]`, four characters. For `$[12]` the digits are the two
  // characters from position 2.
  if (path.size() < 4 || !path.starts_with("$[") || path.back() != ']') return std::nullopt;
  const std::string_view digits = path.substr(2, path.size() - 3);
  std::size_t n = 0;
  // A deeper path such as `$[1].a[2]` also starts and ends with brackets; parsing stops at its
  // first `]`, short of the end, so it is refused. A number too large for `size_t` is refused
  // through the error code.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return n;
}

// Rewords only differences that sit directly on a top-level item and tell of its addition or
// removal; changes inside a document keep their description. Paths count from zero and people from
// one, so `$[2]` becomes "Document 3".
void name_documents(domain::StructuredComparisonResult& result) {
  for (auto& d : result.differences) {
    const auto index = document_index(d.path);
    if (!index || !d.description.starts_with("Array item ")) continue;
    if (d.description.ends_with(" was removed")) d.description = fmt::format(document_removed, *index + 1);
    else if (d.description.ends_with(" was added")) d.description = fmt::format(document_added, *index + 1);
  }
}

// Only a type change at the root is reworded; without one the result stays as it is.
void name_empty_side(domain::StructuredComparisonResult& result, std::string_view label) {
  for (auto& d : result.differences) {
    if (d.path == "$" && d.difference_type == domain::DifferenceType::TypeChanged) {
      d.description = fmt::format(no_document, label);
      return;
    }
  }
}

}  // namespace

// Works on the raw text because the read value can't tell a written `null` from an empty document:
// `null` counts as content here, `---` doesn't. The first line that is not blank, a comment, a
// directive or a bare marker settles the answer.
bool has_document_content(std::string_view text) {
  while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  bool content = false;
  encodings::for_each_line(text, [&](std::string_view raw) {
    const std::string_view line = encodings::trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == '%' || is_marker_only(line)) return true;
    content = true;
    return false;
  });
  return content;
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare_documents(
    std::string_view left_text, std::string_view right_text, const domain::StructuredCompareOptions& options) {
  auto reads = structured::side_by_side([&] { return read_stream(left_text, "Left"); },
                                        [&] { return read_stream(right_text, "Right"); });
  // There are two layers of failure: this one belongs to running the two reads, the next two to
  // the reads themselves. Testing the left side first is what gives its error precedence.
  if (!reads) return std::unexpected(std::move(reads.error()));
  // The side is recorded so that the command line can put its path in front.
  if (!reads->first) return std::unexpected(errors::AppError::on_side(std::move(reads->first.error()), "left"));
  if (!reads->second) return std::unexpected(errors::AppError::on_side(std::move(reads->second.error()), "right"));
  // These refer into `reads`, and the warnings, values and spellings are moved out of them below.
  // Afterwards only `multiple_documents` is still read.
  SideReading& left = *reads->first;
  SideReading& right = *reads->second;

  std::vector<std::pair<warnings::Source, warnings::SourceWarning>> raised;
  for (auto& w : left.compared.warnings) raised.emplace_back(warnings::Source::Left, std::move(w));
  for (auto& w : right.compared.warnings) raised.emplace_back(warnings::Source::Right, std::move(w));
  const std::vector<warnings::ClassifiedWarning> classified = warnings::classify(raised);

  auto result = structured::result_from_documents(value::with_last_values(std::move(left.compared.value)),
                                                 value::with_last_values(std::move(right.compared.value)), classified,
                                                 options, std::move(left.compared.spellings),
                                                 std::move(right.compared.spellings));
  if (!result) return std::unexpected(std::move(result.error()));

  // When neither side has content, the second call overwrites the words of the first, so the right
  // side is the one named.
  if (!has_document_content(left_text)) name_empty_side(*result, "Left");
  if (!has_document_content(right_text)) name_empty_side(*result, "Right");
  // Both streams must hold several documents; otherwise `$[N]` may be an item of an ordinary
  // sequence, and calling it a document would be false.
  if (left.multiple_documents && right.multiple_documents && !result->differences.empty()) name_documents(*result);
  return std::move(*result);
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare_with_options(
    std::string_view left, std::string_view right, const domain::StructuredCompareOptions& options) {
  // The texts and options are captured by reference, so the worker has to be done with them before
  // this call returns.
  return structured::compare_on_worker([&] { return compare_documents(left, right, options); });
}

}  // namespace quorvel::comparison::yaml
