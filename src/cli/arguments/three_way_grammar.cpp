/*
 * Reads a three-way folder comparison into its options. Each argument is offered to the shared
 * folder options first, and only what they leave goes to this command's own reader, which gathers
 * bare words as folders. The folder count and the dry run's need for an output are checked after
 * the loop, so options and folders may be mixed in any order. The last function wraps the result
 * for the common parse result.
 */
#include <fmt/format.h>

#include "cli/arguments/folder_options.hpp"
#include "cli/arguments/internal/grammars.hpp"
#include "cli/arguments/three_way.hpp"
#include "errors/lossy_text.hpp"

namespace quorvel::cli::three_way {

namespace {

constexpr const char* UNKNOWN =
    "Unknown option {}; --three-way takes --format, --all, --exit-code, --output, --dry-run, and the folder options";
constexpr const char* NOT_A_FORMAT = "--three-way --format must be summary or json (received {})";
constexpr std::string_view NOT_THREE_FOLDERS = "--three-way takes three folders: BASE LEFT RIGHT";
constexpr std::string_view DRY_RUN_WITHOUT_OUTPUT =
    "--dry-run with --three-way lists what --output DIR would merge; give --output";

// Reads the command's own option at `index`, moving past its value; a message ends the parse.
std::optional<std::string> own_option(const arguments::Arguments& arguments, std::size_t& index,
                                      ThreeWayOptions& options, std::vector<std::string>& folders) {
  const std::string& argument = arguments[index];
  // The command word is still in the list, so it is skipped here and not refused as unknown.
  if (argument == "--three-way" || argument == "--cli") return std::nullopt;
  if (argument == "--all") {
    options.all = true;
  } else if (argument == "--exit-code") {
    options.exit_code = true;
  } else if (argument == "--dry-run") {
    options.dry_run = true;
  } else if (argument == "--output" || argument == "--format") {
    auto value = arguments::required_value(arguments, index + 1, argument);
    if (!value) return std::move(value.error());
    // The index moves only once a value was found, and the caller's loop then steps past that
    // value.
    ++index;
    if (argument == "--output") {
      options.output = std::move(*value);
    } else if (*value == "summary" || *value == "json") {
      // Both words assign the flag, so the last one wins: json followed by summary leaves it
      // false.
      options.json = *value == "json";
    } else {
      return fmt::format(NOT_A_FORMAT, errors::quoted_form(*value));
    }
  } else if (argument.starts_with('-')) {
    // A lone "-" that gets this far is refused here too, not kept as a folder.
    return fmt::format(UNKNOWN, argument);
  } else {
    folders.push_back(argument);
  }
  return std::nullopt;
}

}  // namespace

std::expected<ThreeWayOptions, std::string> parse(const arguments::Arguments& arguments) {
  ThreeWayOptions options;
  std::vector<std::string> folders;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const auto step = arguments::folder_option(arguments, index, options.folder);
    if (step.kind == arguments::OptionStep::Kind::Refused) return std::unexpected(step.message);
    if (step.kind == arguments::OptionStep::Kind::Took) {
      // The taken count includes the option itself: for 2, this adds 1 and the loop adds the
      // other. It must be at least 1, since 0 would bring the loop back to the same argument.
      index += step.taken - 1;
    } else if (auto refusal = own_option(arguments, index, options, folders)) {
      return std::unexpected(std::move(*refusal));
    }
  }
  // The count must be settled before the moves below, which index the folders by position.
  if (folders.size() != 3) return std::unexpected(std::string(NOT_THREE_FOLDERS));
  if (options.dry_run && !options.output) return std::unexpected(std::string(DRY_RUN_WITHOUT_OUTPUT));
  options.base = std::move(folders[0]);
  options.left = std::move(folders[1]);
  options.right = std::move(folders[2]);
  return options;
}

}  // namespace quorvel::cli::three_way

namespace quorvel::cli::arguments {

ParseResult parse_three_way(const Arguments& arguments) {
  auto options = three_way::parse(arguments);
  if (!options) return std::unexpected(std::move(options.error()));
  return ThreeWay{std::move(*options)};
}

}  // namespace quorvel::cli::arguments
