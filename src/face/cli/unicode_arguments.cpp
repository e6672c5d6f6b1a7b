/*
 * Checks command-line arguments in order and stops at the first that is not valid UTF-8, whose
 * message shows it lossily decoded and quoted; otherwise it hands back a copy of them all.
 */
#include "face/cli/unicode_arguments.hpp"

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::cli {

namespace {
constexpr const char* NOT_UNICODE = "The argument {} is not valid Unicode; rename the file or use a path without it";
}

std::expected<std::vector<std::string>, std::string> unicode_arguments(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (!encodings::is_valid_utf8(argument)) {
      return std::unexpected(fmt::format(NOT_UNICODE, errors::quoted_form(encodings::lossy_utf8(argument))));
    }
  }
  return arguments;
}

}  // namespace quorvel::cli
