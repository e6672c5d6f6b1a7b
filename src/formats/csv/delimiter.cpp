/*
 * Decides which character separates the fields on each side of a CSV comparison. A delimiter set
 * in the options wins, then a "sep=" line at the top of the text, then a trial reading of the
 * first records with each candidate. chosen_delimiters ties these together and also returns the
 * texts without their "sep=" lines, so the records should be read from its result and not from the
 * original input.
 */
#include "formats/csv/delimiter.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "formats/csv/record_reader.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::csv {

namespace {

// The order settles ties: a later candidate must score strictly better, so a comma beats a
// semicolon with the same score.
constexpr std::array<char, 4> SNIFFED_DELIMITERS = {',', '\t', ';', '|'};
constexpr std::size_t SNIFFED_RECORDS = 8;
constexpr std::string_view CONTROL_BYTE_DETAIL = "CSV {} must be exactly one ASCII character";

// consistent counts the records as wide as the first one, itself included, and fields is that
// width.
struct SniffScore {
  std::size_t consistent = 0;
  std::size_t fields = 0;
};

std::optional<SniffScore> sniff_score(std::string_view text, char delimiter) {
  RecordReader reader(text, {.delimiter = delimiter, .quote = '"', .skip_blank_lines = true, .check_utf8 = true});
  std::vector<FieldSpan> fields;
  std::string assembly;
  std::size_t first_width = 0;
  SniffScore score;
  std::size_t records = 0;
  while (records < SNIFFED_RECORDS) {
    assembly.clear();
    auto read = reader.next_spans(fields, assembly);
    // The end of the text and a read error both stop the trial, and the records read before that
    // still count.
    if (!read || !*read) break;
    if (records == 0) first_width = fields.size();
    if (fields.size() == first_width) ++score.consistent;
    ++records;
  }
  // A first record of one field means that this delimiter did not split it, so the candidate is
  // out.
  if (records == 0 || first_width < 2) return std::nullopt;
  score.fields = first_width;
  return score;
}

}  // namespace

std::optional<std::pair<char, std::string_view>> separator_hint(std::string_view text) {
  if (text.starts_with(encodings::utf8_byte_order_mark)) text.remove_prefix(encodings::utf8_byte_order_mark.size());
  const std::size_t feed = text.find('\n');
  std::string_view line = text.substr(0, feed);
  const std::string_view rest = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The line must be exactly five characters, such as "sep=;", in either letter case. "sep=" alone
  // or "sep=;;" is treated as data.
  if (line.size() != 5 || !encodings::equal_ignoring_ascii_case(line.substr(0, 4), "sep=")) return std::nullopt;
  const auto declared = static_cast<unsigned char>(line[4]);
  if (declared >= 0x80 || declared == '"') return std::nullopt;
  return std::pair{static_cast<char>(declared), rest};
}

std::optional<char> sniff_delimiter(std::string_view text) {
  if (auto hint = separator_hint(text)) return hint->first;
  std::optional<char> best;
  SniffScore best_score;
  for (char candidate : SNIFFED_DELIMITERS) {
    auto score = sniff_score(text, candidate);
    if (!score) continue;
    // Consistency comes before width: 8 matching records of 2 fields beat 5 matching records of 6.
    const bool better = !best || score->consistent > best_score.consistent ||
                        (score->consistent == best_score.consistent && score->fields > best_score.fields);
    if (better) {
      best = candidate;
      best_score = *score;
    }
  }
  return best;
}

std::expected<char, errors::AppError> csv_control_byte(std::string_view value, char default_byte,
                                                       std::string_view option_name) {
  if (value.empty()) return default_byte;
  if (value.size() == 1 && static_cast<unsigned char>(value[0]) < 0x80) return value[0];
  return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::InvalidCsv,
                                                     fmt::format(fmt::runtime(CONTROL_BYTE_DETAIL), option_name)));
}

std::expected<DelimitedTexts, errors::AppError> chosen_delimiters(std::string_view left, std::string_view right,
                                                                  const CsvCompareOptions& options) {
  DelimitedTexts texts{left, right};
  std::optional<char> left_declared;
  std::optional<char> right_declared;
  if (auto hint = separator_hint(left)) {
    left_declared = hint->first;
    texts.left = hint->second;
  }
  if (auto hint = separator_hint(right)) {
    right_declared = hint->first;
    texts.right = hint->second;
  }
  // The "sep=" lines are already cut off by now, so they do not turn into data rows when the
  // option overrides them.
  if (!options.delimiter.empty()) {
    auto byte = csv_control_byte(options.delimiter, ',', "delimiter");
    if (!byte) return std::unexpected(std::move(byte.error()));
    texts.left_delimiter = texts.right_delimiter = *byte;
    return texts;
  }
  const std::optional<char> left_found = left_declared ? left_declared : sniff_delimiter(texts.left);
  const std::optional<char> right_found = right_declared ? right_declared : sniff_delimiter(texts.right);
  // A side without a delimiter of its own takes the other side's, and a comma if neither has one.
  // If left is a single column and right uses semicolons, both are read with semicolons.
  texts.left_delimiter = left_found.value_or(right_found.value_or(','));
  texts.right_delimiter = right_found.value_or(left_found.value_or(','));
  return texts;
}

}  // namespace quorvel::comparison::csv
