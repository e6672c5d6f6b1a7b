/*
 * Reads option values and judges arguments by their form alone; no file is opened. The value
 * readers return failures as finished messages in the error side of an expected. next_argument
 * takes whatever follows, while required_value refuses texts that look like options, so the choice
 * between them decides whether a value may begin with "-".
 */
#include "face/cli/arguments/readers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/encodings/ascii.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::cli::arguments {

namespace {

constexpr const char* DASH_VALUE =
    "{} does not take \"-\": standard input and output are not used; give a file path, or a pipe such as <(command)";
constexpr const char* NEGATIVE_VALUE = "{} cannot be negative (received {})";
constexpr std::string_view LABEL_LINE_BREAK = "A -L label is written on one line, so it cannot hold a line break";

// Accepts ids of exactly 40 or 64 digits, so a shortened id fails. The lone "." is let through
// before the length test, which it would not pass.
bool is_hex_column(const std::string* column) noexcept {
  if (column == nullptr) return false;
  if (*column == ".") return true;
  if (column->size() != 40 && column->size() != 64) return false;
  return std::all_of(column->begin(), column->end(), [](char c) {
    return encodings::is_ascii_hex_digit(c);
  });
}

// The digits are octal: "100644" passes, "100648" fails at its 8 and "10064" fails on length.
bool is_mode_column(const std::string* column) noexcept {
  if (column == nullptr) return false;
  if (*column == ".") return true;
  return column->size() == 6 && std::all_of(column->begin(), column->end(), [](char c) { return c >= '0' && c <= '7'; });
}

}  // namespace

// `index` is the option's own position and must be inside the list. The returned view points into
// `arguments`, so the list must stay alive and unchanged while the view is used.
std::expected<std::string_view, std::string> next_argument(const Arguments& arguments, std::size_t index) {
  if (index + 1 >= arguments.size()) return std::unexpected(fmt::format(MISSING_VALUE, arguments[index]));
  return arguments[index + 1];
}

// `index` is the value's position here, not the option's, and may lie past the end.
std::expected<std::string, std::string> required_value(const Arguments& arguments, std::size_t index,
                                                       std::string_view option) {
  if (index >= arguments.size()) return std::unexpected(fmt::format(MISSING_VALUE, option));
  const std::string& value = arguments[index];
  if (value == "-") return std::unexpected(fmt::format(DASH_VALUE, option));
  // "-3" is reported as negative, while "--format" means that the value was left out. A file whose
  // name begins with "-" can still be given as "./-name".
  if (value.size() >= 2 && value[0] == '-') {
    if (encodings::is_ascii_digit(value[1])) {
      return std::unexpected(fmt::format(NEGATIVE_VALUE, option, errors::quoted_form(value)));
    }
    return std::unexpected(fmt::format(MISSING_VALUE, option));
  }
  return value;
}

std::expected<std::string, std::string> one_line_label(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return std::unexpected(std::string(LABEL_LINE_BREAK));
  return std::string(text);
}

// An empty result means that the argument is neither switch, so callers must test for a value
// before they test for true.
std::optional<bool> warnings_option(std::string_view argument) noexcept {
  if (argument == "--warnings-as-differences") return true;
  if (argument == "--no-warnings-as-differences") return false;
  return std::nullopt;
}

// Columns are judged one by one, so an absent object on one side may stand beside a full id on the
// other. A null pointer makes the answer false.
bool git_object_columns(const std::string* old_hex, const std::string* old_mode, const std::string* new_hex,
                        const std::string* new_mode) noexcept {
  return is_hex_column(old_hex) && is_mode_column(old_mode) && is_hex_column(new_hex) && is_mode_column(new_mode);
}

}  // namespace quorvel::cli::arguments
