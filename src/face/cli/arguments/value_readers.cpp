/*
 * Reads the text of single option values into enums, encodings, registry modes and counts, or
 * gives a message ending the parse that quotes what was received. The word readers compare
 * exactly, and the name tables double as the mapping to the enums, by position. For output
 * formats, a word known elsewhere gets a message pointing to the right option. The context reader
 * alone works on the argument list, because it must look at a word starting with "-" before the
 * general reader refuses it.
 */
#include "face/cli/arguments/value_readers.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/errors/lossy_text.hpp"
#include "face/cli/terminal/grammar_set.hpp"
#include "dispatch/registry/modes.hpp"
#include "formats/language_catalog/catalog.hpp"

namespace quorvel::cli::arguments {

namespace {

constexpr const char* UNKNOWN_ENCODING = "Unknown {} {}; quorvel --cli --list-encodings lists the encodings and their names";
constexpr const char* UNKNOWN_LANGUAGE =
    "Unknown --language {}; use auto, a language such as rust, typescript, python, json, or plaintext, or a file "
    "extension such as rs (see docs/language-support.md)";
constexpr const char* NOT_A_COLOR = "--color must be auto, always, or never (received {})";
constexpr const char* NOT_AN_OUTPUT_FORMAT = "--format must be summary, terminal, json, json-patch, or merge-patch (received {})";
constexpr const char* BATCH_FORMAT =
    "--format must be summary, terminal, json, json-patch, or merge-patch (received {}); {} is a format of --batch";
constexpr const char* REPORT_FORMAT =
    "--format must be summary, terminal, json, json-patch, or merge-patch (received {}); HTML, Markdown, CSV, and "
    "patch reports are written with --report FILE";
constexpr const char* NOT_A_MODE =
    "--mode must be auto, text, json, yaml, toml, ini, plist, xml, csv, env, http, api, notebook, sqlite, folder, "
    "archive, document, or binary (received {})";
constexpr const char* NOT_A_CONTEXT = "--context must be a non-negative integer (received {})";
constexpr std::string_view CONTEXT_OPTION = "--context";

// The order must match the enumerators of CompareOutputFormat: name() indexes this array by the
// enum, and parse_compare_output_format casts a position back. "unified" has to stay last, as the
// parser's loop stops one short of the end.
constexpr std::array<std::string_view, 6> FORMAT_NAMES = {"summary", "terminal", "json", "json-patch", "merge-patch",
                                                          "unified"};
// Positions are cast to ColorChoice, so this order and the enum's must agree.
constexpr std::array<std::string_view, 3> COLOR_NAMES = {"auto", "always", "never"};
// None of these is accepted by --format; they only select the message that points to --report.
constexpr std::array<std::string_view, 6> REPORT_FORMAT_NAMES = {"html", "html-table", "markdown", "md", "csv", "patch"};

using encodings::is_ascii_digit;

bool is_digits(std::string_view text) {
  // The test for empty text is needed because all_of is true of an empty range.
  return !text.empty() && std::ranges::all_of(text, is_ascii_digit);
}

// Whether the text reads as a floating-point number: an optional sign, then "inf", "infinity"
// or "nan" in any case, or digits with an optional fraction and exponent.
bool reads_as_float(std::string_view text) {
  // Only one sign is removed. For the argument "--5", parse_context passes "-5", which still reads
  // as a number.
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  const std::string lowered = encodings::ascii_lower(text);
  if (lowered == "inf" || lowered == "infinity" || lowered == "nan") return true;
  std::size_t at = 0;
  std::size_t mantissa_digits = 0;
  for (; at < text.size() && is_ascii_digit(text[at]); ++at) ++mantissa_digits;
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && is_ascii_digit(text[at]); ++at) ++mantissa_digits;
  }
  // At least one digit is needed on either side of the point: ".5" and "5." pass, "." and "e5" do
  // not.
  if (mantissa_digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // An exponent without digits, as in "1e" or "1e+", is no number.
    if (at == text.size() || !is_ascii_digit(text[at])) return false;
    while (at < text.size() && is_ascii_digit(text[at])) ++at;
  }
  // Anything left over, such as the "x" of "1.5x", makes the text no number.
  return at == text.size();
}

std::string context_refusal(std::string_view value) { return fmt::format(NOT_A_CONTEXT, errors::quoted_form(value)); }

}  // namespace

std::string_view name(CompareOutputFormat format) noexcept { return FORMAT_NAMES[static_cast<std::size_t>(format)]; }

std::expected<encodings::TextEncoding, std::string> parse_encoding(std::string_view option, std::string_view value) {
  if (auto encoding = encodings::TextEncoding::from_name(value)) return *encoding;
  return std::unexpected(fmt::format(UNKNOWN_ENCODING, option, errors::quoted_form(value)));
}

std::expected<std::optional<std::string>, std::string> parse_language(std::string_view value) {
  // An empty optional is a success here, so callers must test for an error before looking for a
  // language.
  if (value == "auto") return std::optional<std::string>();
  // Lower case is used only for the extension lookup, which is how "RS" is accepted. The text is
  // returned as written, so later users still see "RS".
  if (value == "plaintext" || value == "text" || language_catalog::is_known_language(value) ||
      language_catalog::language_for_extension(encodings::ascii_lower(value)) ||
      terminal::grammar_for_language(value) != nullptr) {
    return std::optional<std::string>(std::string(value));
  }
  return std::unexpected(fmt::format(UNKNOWN_LANGUAGE, errors::quoted_form(value)));
}

std::expected<ColorChoice, std::string> parse_color_choice(std::string_view value) {
  for (std::size_t i = 0; i < COLOR_NAMES.size(); ++i) {
    if (COLOR_NAMES[i] == value) return static_cast<ColorChoice>(i);
  }
  return std::unexpected(fmt::format(NOT_A_COLOR, errors::quoted_form(value)));
}

std::expected<CompareOutputFormat, std::string> parse_compare_output_format(std::string_view value) {
  // Unified, the last name, is asked for by -u and -U only.
  for (std::size_t i = 0; i + 1 < FORMAT_NAMES.size(); ++i) {
    if (FORMAT_NAMES[i] == value) return static_cast<CompareOutputFormat>(i);
  }
  // These two words get their own message because they are valid, but for --batch.
  if (value == "junit" || value == "sarif") {
    return std::unexpected(fmt::format(BATCH_FORMAT, errors::quoted_form(value), value));
  }
  if (std::ranges::find(REPORT_FORMAT_NAMES, value) != REPORT_FORMAT_NAMES.end()) {
    return std::unexpected(fmt::format(REPORT_FORMAT, errors::quoted_form(value)));
  }
  return std::unexpected(fmt::format(NOT_AN_OUTPUT_FORMAT, errors::quoted_form(value)));
}

std::expected<const comparison::registry::Mode*, std::string> parse_compare_mode(std::string_view value) {
  // The null pointer is a successful answer meaning that no mode was chosen; it must be checked
  // before use, separately from the error.
  if (value == comparison::registry::AUTO_MODE) return nullptr;
  if (const auto* mode = comparison::registry::find_mode(value)) return mode;
  return std::unexpected(fmt::format(NOT_A_MODE, errors::quoted_form(value)));
}

// The index is that of the value, not of --context, and is passed by value, so the caller must
// move past the argument itself.
std::expected<std::uint32_t, std::string> parse_context(const Arguments& arguments, std::size_t index) {
  // A negative count reaches this reader instead of being taken for another option.
  if (index < arguments.size()) {
    const std::string_view argument = arguments[index];
    // This has to come before required_value, which answers "Missing value" for words like "-x".
    // For "-3" the part after the dash reads as a number, so the message can show "-3" instead.
    if (argument.starts_with('-') && reads_as_float(argument.substr(1))) return std::unexpected(context_refusal(argument));
  }
  auto value = required_value(arguments, index, CONTEXT_OPTION);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!is_digits(*value)) return std::unexpected(context_refusal(*value));
  constexpr auto HIGHEST = std::numeric_limits<std::uint32_t>::max();
  // Since only digits are left at this point, a failed read means the number is too large:
  // 99999999999999999999999 becomes 4294967295.
  return encodings::read_whole_number<std::uint32_t>(*value).value_or(HIGHEST);
}

}  // namespace quorvel::cli::arguments
