/*
 * Turns the error text of the YAML reader into the error a user sees. plain_parse_error first
 * picks out the two limit errors, which get refusals of their own, and hands the rest to
 * plain_sentence. That takes the text apart with two patterns and puts known libyaml wordings into
 * plainer sentences with line and column. The match is on exact wording, so an unknown or changed
 * message is shown as the reader gave it.
 */
#include "formats/yaml/reading_errors.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <charconv>

#include "formats/yaml/building.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/value/nesting_refusal.hpp"

namespace quorvel::comparison::yaml {

namespace {

constexpr std::string_view error_detail_template = "{} YAML: {}";
// Names the side in the middle of the sentence, which is why its label is put in lower case.
constexpr std::string_view alias_refusal = "The {} YAML repeats its aliases more often than is supported";
constexpr std::string_view colon_message =
    "line {} has a colon at column {} where no key can start; indent it as a key of its own or quote the text";
constexpr std::string_view indentation_message = "line {} is not indented as the keys before it are, at column {}";
constexpr std::string_view missing_colon_message =
    "line {} is neither a key followed by a colon nor a list item with a space after its dash";
constexpr std::string_view unclosed_quote_message = "the quoted text that starts at line {}, column {} is never closed";
constexpr std::string_view bad_escape_message =
    "the quoted text that starts at line {}, column {} holds a backslash that starts no escape; write it twice or quote the text with single quotes";
constexpr std::string_view unclosed_list_message =
    "the list in square brackets that opens at line {}, column {} is not closed by line {}, column {}";
constexpr std::string_view unclosed_mapping_message =
    "the mapping in braces that opens at line {}, column {} is not closed by line {}, column {}";
constexpr std::string_view tab_message = "line {} holds a tab at column {}, and YAML indents with spaces only";

// The pattern is compiled at the first call and kept for later ones.
const RE2& colon_pattern() {
  static const RE2 pattern("^mapping values are not allowed in this context at line (\\d+) column (\\d+)$");
  return pattern;
}

const RE2& general_pattern() {
  static const RE2 pattern(
      "^(.+) at line (\\d+) column (\\d+), while (?:parsing|scanning) (?:an? )?(.+?)(?: at line (\\d+) column (\\d+))?$");
  return pattern;
}

// Accepts only a text that is a number throughout: "", "0", "12a" and a number too large for
// size_t all give nothing.
std::optional<std::size_t> positive(std::string_view digits) {
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || end != digits.data() + digits.size() || n == 0) return std::nullopt;
  return n;
}

// Whether the character at (line, column) of the text, both from 1, is a tab.
bool tab_at(std::string_view text, std::string_view line_digits, std::string_view column_digits) {
  auto line = positive(line_digits);
  auto column = positive(column_digits);
  if (!line || !column) return false;
  std::size_t start = 0;
  // Line n starts after n - 1 line feeds; a text with fewer has no such line.
  for (std::size_t n = 1; n < *line; ++n) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) return false;
    start = feed + 1;
  }
  std::size_t end = text.find('\n', start);
  std::string_view row = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // With CRLF line ends the carriage return is not part of the row.
  if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
  std::size_t pos = 0;
  // Columns count code points and not bytes: in "é\t" the tab is column 2 although it is the third
  // byte.
  for (std::size_t n = 1; pos < row.size(); ++n) {
    const std::size_t at = pos;
    encodings::next_code_point(row, pos);
    if (n == *column) return row[at] == '\t';
  }
  return false;
}

// The view shares the bytes of the piece, so the reader's error text must outlive it.
std::string_view view(const re2::StringPiece& piece) { return std::string_view(piece.data(), piece.size()); }

// Gives a plainer sentence for a known message and nothing for another; `text` serves only to
// confirm a tab.
std::optional<std::string> plain_sentence(std::string_view text, std::string_view error) {
  const re2::StringPiece input(error.data(), error.size());
  re2::StringPiece line_piece, column_piece;
  // This message has no "while" clause, so the general pattern could not match it.
  if (RE2::FullMatch(input, colon_pattern(), &line_piece, &column_piece))
    return fmt::format(colon_message, view(line_piece), view(column_piece));
  re2::StringPiece problem_piece, context_piece, context_line_piece, context_column_piece;
  if (!RE2::FullMatch(input, general_pattern(), &problem_piece, &line_piece, &column_piece, &context_piece,
                      &context_line_piece, &context_column_piece))
    return std::nullopt;
  const std::string_view problem = view(problem_piece), line = view(line_piece), column = view(column_piece),
                         context = view(context_piece), context_line = view(context_line_piece),
                         context_column = view(context_column_piece);
  // The sentences that point to where the context began can be made only if the message gave that
  // place.
  const bool placed = !context_line.empty() && !context_column.empty();
  if (problem == "did not find expected key" && context == "block mapping")
    return fmt::format(indentation_message, line, column);
  // Points to the line where the key began, as the reader may notice the missing colon only
  // further on.
  if (problem == "could not find expected ':'" && context == "simple key" && placed)
    return fmt::format(missing_colon_message, context_line);
  if (problem == "found unexpected end of stream" && context == "quoted scalar" && placed)
    return fmt::format(unclosed_quote_message, context_line, context_column);
  if (problem == "found unknown escape character" && context == "quoted scalar" && placed)
    return fmt::format(bad_escape_message, context_line, context_column);
  // Gives both places: where the list opened and where the reader gave up waiting for its end.
  if (problem == "did not find expected ',' or ']'" && context == "flow sequence" && placed)
    return fmt::format(unclosed_list_message, context_line, context_column, line, column);
  if (problem == "did not find expected ',' or '}'" && context == "flow mapping" && placed)
    return fmt::format(unclosed_mapping_message, context_line, context_column, line, column);
  // libyaml words a tab in the indentation in three ways.
  if ((problem == "found character that cannot start any token" ||
       problem == "found a tab character that violates indentation" ||
       problem == "found a tab character where an indentation space is expected") &&
      tab_at(text, line, column))
    return fmt::format(tab_message, line, column);
  return std::nullopt;
}

}  // namespace

// Builds the error for a failed parse or merge; the merge messages match no pattern and pass
// through unchanged behind the label.
errors::AppError plain_parse_error(std::string_view label, std::string_view text, std::string_view reader_error) {
  // The limits come before the patterns, since they are refusals of size and not faults in the
  // YAML; the repetition message is found anywhere in the text, the recursion one only at its
  // start.
  if (reader_error.starts_with("recursion limit exceeded"))
    return value::nesting_refusal(label, "YAML", document_depth_limit);
  if (reader_error.find("repetition limit exceeded") != std::string_view::npos)
    return errors::AppError::source_beyond_limits(fmt::format(alias_refusal, encodings::ascii_lower(label)));
  auto sentence = plain_sentence(text, reader_error);
  return errors::AppError::with_text(errors::AppError::Kind::InvalidYaml,
                                     fmt::format(error_detail_template, label, sentence ? *sentence : reader_error));
}

}  // namespace quorvel::comparison::yaml
