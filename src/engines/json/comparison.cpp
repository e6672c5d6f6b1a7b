/*
 * Compares two JSON or JSONC texts and builds one result out of differences, warnings, notes, a
 * summary and both trees. The text and reader entries differ only in how they obtain a
 * DocumentRead per side; both then meet in compare_reads. There the steps build on each other: the
 * walk yields the differences, duplicates are added to them, the summary counts both, and the
 * trees are moved out last because the earlier steps hold references into them.
 */
#include "engines/json/comparison.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>
#include <vector>

#include "formats/json/document.hpp"
#include "formats/json/reading_errors.hpp"
#include "engines/structured/comparison_entry.hpp"
#include "engines/structured/rule_notes.hpp"
#include "engines/structured/source_warnings.hpp"
#include "engines/structured/worker_thread.hpp"
#include "base/encodings/white_space.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::json {

namespace {

constexpr std::string_view leniency_note =
    "The {} JSON has comments or trailing commas, which only JSONC allows; they are read as JSONC and not compared";
constexpr std::string_view jsonc_note =
    "The JSONC files differ only in their comments or trailing commas, which are not compared";
// Begins with the side, so it is filled with Left or Right; the leniency note has the side in
// mid-sentence and takes left or right.
constexpr std::string_view duplicate_key_template = "{} JSON contains a duplicate key at {}; the last value is used";

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = encodings::next_code_point(text, pos);
    // next_code_point has moved pos past the character, so start to pos spans its whole encoding:
    // a multi-byte space is dropped whole and anything else is copied byte for byte. White space
    // inside strings goes as well.
    if (!encodings::is_unicode_white_space(c)) out.append(text.substr(start, pos - start));
  }
  return out;
}

// Two JSONC texts whose data compares equal: do they differ in more than white space, and only
// in what JSONC allows?
bool differ_only_in_jsonc(std::string_view left, std::string_view right) {
  // Texts that differ in layout alone get no note: with the same comment on both sides, {"a":1}
  // and { "a": 1 } are equal once stripped.
  if (without_white_space(left) == without_white_space(right)) return false;
  return without_white_space(jsonc_as_json(left)) == without_white_space(jsonc_as_json(right));
}

// Duplicate member names of both sides as warning records and warnings; a duplicate on one side
// only is material.
void append_duplicates(const syntax::DocumentRead& left, const syntax::DocumentRead& right, domain::StructuredComparisonResult& result) {
  std::vector<std::pair<warnings::Source, warnings::SourceWarning>> raised;
  std::vector<std::string> paths;
  for (const auto* read : {&left, &right}) {
    const bool on_left = read == &left;
    for (const auto& duplicate : read->duplicates) {
      // The key leaves out the side, so the same duplicate on left and right gives equal keys and
      // can be matched as a pair. The NUL keeps path and replaced value apart; without it, $.a
      // with 11 and $.a1 with 1 would both read $.a11.
      std::string key = duplicate.path;
      key += '\0';
      key += duplicate.replaced;
      raised.emplace_back(on_left ? warnings::Source::Left : warnings::Source::Right,
                          warnings::SourceWarning::paired(
                              fmt::format(duplicate_key_template, on_left ? "Left" : "Right", duplicate.path),
                              std::move(key)));
      // Runs parallel to raised: entry n is the path of warning n.
      paths.push_back(duplicate.path);
    }
  }
  structured::append_source_warnings(raised, paths, result.differences, result.warnings);
}

// The comparison of two read documents; `texts` are the texts they were read from, when held.
std::expected<domain::StructuredComparisonResult, errors::AppError> compare_reads(
    syntax::DocumentRead& left, syntax::DocumentRead& right, const domain::StructuredCompareOptions& options,
    const std::pair<std::string_view, std::string_view>* texts) {
  const value::Node& left_root = left.document.root();
  const value::Node& right_root = right.document.root();

  domain::StructuredComparisonResult result;
  if (left.lenient != right.lenient)
    result.notes.push_back(fmt::format(leniency_note, left.lenient ? "left" : "right"));

  const structured::ExactNumbers table = structured::exact_numbers_at(left_root, {}, right_root, {});
  auto walked = structured::compare_values_exactly(left_root, right_root, options, table);
  if (!walked) return std::unexpected(std::move(walked.error()));
  result.differences = std::move(*walked);

  // The text comparison builds stripped copies of both texts, so it comes after the cheap tests.
  // Null texts, as from the readers, skip it.
  if (texts != nullptr && left.lenient && right.lenient && result.differences.empty() &&
      differ_only_in_jsonc(texts->first, texts->second))
    result.notes.emplace_back(jsonc_note);

  // This assigns the list, so append_duplicates has to follow; if it ran earlier, its warnings
  // would be overwritten.
  result.warnings = structured::comparison_warnings(result.differences);
  append_duplicates(left, right, result);
  for (auto& note : structured::rules_matching_nothing(options, left_root, right_root))
    result.notes.push_back(std::move(note));
  result.summary = structured::summary_of(result.differences);

  result.left_document = std::move(left.document);
  result.right_document = std::move(right.document);
  return result;
}

}  // namespace

std::expected<domain::StructuredComparisonResult, errors::AppError> compare_documents(
    std::string_view left_text, std::string_view right_text, const domain::StructuredCompareOptions& options) {
  const std::pair texts{left_text, right_text};
  if (left_text == right_text) {
    // The same bytes read once, the two sides sharing one tree; malformed text fails as the left.
    auto read = parse_noting_leniency(left_text, "Left");
    if (!read) return std::unexpected(std::move(read.error()));
    // The duplicates are handed over as a second list, so append_duplicates still reports them
    // once per side although the text was read once.
    syntax::DocumentRead right{read->document.share(), read->duplicates, read->lenient};
    return compare_reads(*read, right, options, &texts);
  }
  auto reads = structured::side_by_side([&] { return parse_noting_leniency(left_text, "Left"); },
                                        [&] { return parse_noting_leniency(right_text, "Right"); });
  // There are two layers of failure: the outer error is that of side_by_side itself, the inner
  // ones are those of the two parses.
  if (!reads) return std::unexpected(std::move(reads.error()));
  if (!reads->first) return std::unexpected(std::move(reads->first.error()));
  if (!reads->second) return std::unexpected(std::move(reads->second.error()));
  return compare_reads(*reads->first, *reads->second, options, &texts);
}

std::expected<domain::StructuredComparisonResult, errors::AppError> compare_with_options(
    std::string_view left, std::string_view right, const domain::StructuredCompareOptions& options) {
  return structured::compare_on_worker([&] { return compare_documents(left, right, options); });
}

std::optional<domain::StructuredComparisonResult> compare_read_with_options(
    ReadWindow::Reader left, ReadWindow::Reader right, const domain::StructuredCompareOptions& options) {
  auto result = structured::compare_on_worker([&]() -> std::expected<domain::StructuredComparisonResult, errors::AppError> {
    // Moving the readers uses them up, so this lambda can do its work only once.
    auto reads = structured::side_by_side([&] { return read_through_window(std::move(left)); },
                                          [&] { return read_through_window(std::move(right)); });
    if (!reads) return std::unexpected(std::move(reads.error()));
    // The kind of error does not reach the caller, since every failure becomes nullopt below.
    if (!reads->first || !reads->second) return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::InvalidJson));
    return compare_reads(*reads->first, *reads->second, options, nullptr);
  });
  if (!result) return std::nullopt;
  return std::move(*result);
}

}  // namespace quorvel::comparison::json
