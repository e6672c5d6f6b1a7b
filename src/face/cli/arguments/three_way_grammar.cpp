/*
 * Turns the arguments of a --three-way call into a ThreeWayOptions, or into one finished message
 * saying why it cannot. The parse function offers each argument to take_folder_option first and
 * then to own_option, which sets a field, collects a folder or returns a refusal; the first
 * refusal ends the walk. Checks that need the whole list, such as the folder count, run after the
 * loop. The result is then wrapped as a ParseResult by parse_three_way.
 */
#include <fmt/format.h>

#include "face/cli/arguments/folder_options.hpp"
#include "face/cli/arguments/internal/grammars.hpp"
#include "face/cli/arguments/three_way.hpp"

namespace quorvel::cli::three_way {

namespace {

constexpr const char* UNKNOWN =
    "Unknown option {}; --three-way takes --format, --all, --exit-code, --output, --dry-run, and the folder options";
constexpr const char* NOT_A_FORMAT = "--three-way --format must be summary or json (received {})";
constexpr std::string_view NOT_THREE_FOLDERS = "--three-way takes three folders: BASE LEFT RIGHT";
constexpr std::string_view DRY_RUN_WITHOUT_OUTPUT =
    "--dry-run with --three-way lists what --output DIR would merge; give --output";
constexpr std::array<std::string_view, 2> FORMATS = {"summary", "json"};

// Reads the command's own option at `index`, moving past its value; a message ends the parse.
std::optional<std::string> own_option(const arguments::Arguments& arguments, std::size_t& index,
                                      ThreeWayOptions& options, std::vector<std::string>& folders) {
  const std::string& argument = arguments[index];
  if (argument == "--three-way" || argument == "--cli") {
    // The command word, and the word that chose the command line; both may stand anywhere.
  } else if (argument == "--all") {
    options.all = true;
  } else if (argument == "--exit-code") {
    options.exit_code = true;
  } else if (argument == "--dry-run") {
    options.dry_run = true;
  } else if (argument == "--output") {
    auto output = arguments::strict_value(arguments, index);
    if (!output) return std::move(output.error());
    options.output = std::move(*output);
  } else if (argument == "--format") {
    const auto format = arguments::word_value(arguments, index, FORMATS, NOT_A_FORMAT);
    if (!format) return format.error();
    // The reader gives the position in FORMATS, so 1 means json and reordering that array would
    // swap the two. The field is assigned either way: after --format json --format summary it is
    // false again.
    options.json = *format == 1;
  } else if (argument.starts_with('-')) {
    // A lone "-" that gets this far is refused here as well, not taken for a folder.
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
    const auto folder_option_taken = arguments::take_folder_option(arguments, index, options.folder);
    if (!folder_option_taken) return std::unexpected(folder_option_taken.error());
    // An argument already read as a folder option must not go on to own_option, which would refuse
    // it as unknown.
    if (*folder_option_taken) continue;
    if (auto refusal = own_option(arguments, index, options, folders)) return std::unexpected(std::move(*refusal));
  }
  if (folders.size() != 3) return std::unexpected(std::string(NOT_THREE_FOLDERS));
  // Tested only after the loop, so --dry-run may stand before or after --output.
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
