/*
 * Matches one command-line argument at a time against the folder options and writes the result
 * into settings shared by the whole walk. folder_option tries the plain switches, then the
 * archive-contents pair, then the options with a value, whose text read_value converts.
 * take_folder_option turns its answer into an index move for a caller's loop. folder_checks weighs
 * settings against each other, so it has to run after the last argument, because options may come
 * in any order.
 */
#include "face/cli/arguments/folder_options.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "dispatch/request/value_readers.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::cli::arguments {

namespace {

using comparison::request::FolderSettings;

// In the messages with two places, the option as written fills the first and the received value
// the second.
constexpr const char* NOT_SECONDS = "{} takes a whole number of seconds, not {}";
constexpr const char* NOT_A_SIDE = "{} takes left or right, not {}";
constexpr const char* NOT_A_CHANGE_KIND = "{} takes moved, permissions or content, not {}";
constexpr const char* NO_TEXT = "{} takes the text a file must hold";
constexpr std::string_view SIZES_EXCLUDE_ALL = "--min-size is larger than --max-size, so no file could be listed";
constexpr std::string_view DATES_EXCLUDE_ALL =
    "--modified-after is not before --modified-before, so no entry could be listed";
constexpr std::string_view PERMISSIONS_NOT_COMPARED =
    "--changed-by permissions lists what --compare-permissions finds; add it";
constexpr std::string_view MOVES_NOT_DETECTED =
    "--changed-by moved lists the moves --no-moves leaves undetected; leave --no-moves out";

// The switches and the field each sets.
constexpr std::array<std::pair<std::string_view, bool FolderSettings::*>, 15> SWITCHES = {{
    {"--respect-gitignore", &FolderSettings::respect_gitignore},
    {"--apply-patterns-inside-archives", &FolderSettings::apply_patterns_inside_archives},
    {"--compare-permissions", &FolderSettings::compare_permissions},
    {"--compare-owners", &FolderSettings::compare_owners},
    {"--compare-extended-attributes", &FolderSettings::compare_extended_attributes},
    {"--compare-dates", &FolderSettings::compare_dates},
    {"--ignore-whole-hours", &FolderSettings::ignore_whole_hours},
    {"--size-and-date-only", &FolderSettings::size_and_date_only},
    {"--read-when-size-or-date-differ", &FolderSettings::read_when_size_or_date_differ},
    {"--read-whole-files", &FolderSettings::read_whole_files},
    {"--ignore-name-case", &FolderSettings::ignore_name_case},
    {"--skip-hidden", &FolderSettings::skip_hidden},
    {"--keep-links", &FolderSettings::keep_links},
    {"--by-meaning", &FolderSettings::by_meaning},
    {"--no-moves", &FolderSettings::no_moves},
}};

// The value lowered, when it is one of the words; no other character lower-cases to a letter
// of these words, so ASCII lowering is the full mapping here.
std::optional<std::string> lowered_word(std::string_view value, std::initializer_list<std::string_view> words) {
  std::string lowered = encodings::ascii_lower(value);
  for (const auto word : words) {
    if (lowered == word) return lowered;
  }
  return std::nullopt;
}

// Reads an option's value into the settings; a message when the value is refused.
std::optional<std::string> read_value(std::string_view option, std::string_view value, FolderSettings& settings) {
  // Stores a successful read in the field, or hands back the reader's message and leaves the field
  // as it was. It is generic because sizes and dates share this path.
  const auto keep = [](auto& field, auto read) -> std::optional<std::string> {
    if (!read) return std::move(read.error());
    field = *read;
    return std::nullopt;
  };
  // The two pattern options add to their lists when repeated; the other options overwrite, so the
  // last one given counts.
  if (option == "--exclude") {
    settings.excludes.emplace_back(value);
  } else if (option == "--include") {
    settings.includes.emplace_back(value);
  } else if (option == "--min-size") {
    return keep(settings.min_size, comparison::request::parse_size(option, value));
  } else if (option == "--max-size") {
    return keep(settings.max_size, comparison::request::parse_size(option, value));
  } else if (option == "--read-up-to") {
    return keep(settings.read_up_to, comparison::request::parse_size(option, value));
  } else if (option == "--modified-after") {
    return keep(settings.modified_after, comparison::request::parse_date(option, value));
  } else if (option == "--modified-before") {
    return keep(settings.modified_before, comparison::request::parse_date(option, value));
  } else if (option == "--date-tolerance") {
    const auto seconds = encodings::read_whole_number<std::uint64_t>(value);
    if (!seconds) return fmt::format(NOT_SECONDS, option, value);
    settings.date_tolerance = *seconds;
  } else if (option == "--newer-on") {
    // The lowered word is what gets stored, so "LEFT" is kept as "left" and later code can compare
    // exactly. The assignment comes before the check, so a refused word also clears an earlier
    // value.
    settings.newer_on = lowered_word(value, {"left", "right"});
    if (!settings.newer_on) return fmt::format(NOT_A_SIDE, option, value);
  } else if (option == "--changed-by") {
    settings.changed_by = lowered_word(value, {"moved", "permissions", "content"});
    if (!settings.changed_by) return fmt::format(NOT_A_CHANGE_KIND, option, value);
  } else {
    // This last branch serves --containing, and would also catch an option listed in VALUE_OPTIONS
    // without a branch of its own. Trimming only decides whether the text is blank: " a " is
    // stored with its spaces.
    if (encodings::trim(value).empty()) return fmt::format(NO_TEXT, option);
    settings.containing = std::string(value);
  }
  return std::nullopt;
}

// The count must match the entries: a larger one would add empty names at the end, and an empty
// argument would then be taken for an option.
constexpr std::array<std::string_view, 11> VALUE_OPTIONS = {
    "--exclude",         "--include",          "--min-size",   "--max-size", "--read-up-to", "--modified-after",
    "--modified-before", "--date-tolerance", "--newer-on", "--changed-by", "--containing"};

}  // namespace

OptionStep folder_option(const Arguments& arguments, std::size_t index, FolderSettings& settings) {
  const std::string_view argument = arguments[index];
  // The whole argument has to match, so "--compare-dates=yes" is not taken as the switch.
  for (const auto& [option, field] : SWITCHES) {
    if (argument == option) {
      settings.*field = true;
      return OptionStep::took(1);
    }
  }
  // Both spellings write the same field, so when both are given the later one decides.
  if (argument == "--compare-archive-contents" || argument == "--no-compare-archive-contents") {
    settings.compare_archive_contents = argument == "--compare-archive-contents";
    return OptionStep::took(1);
  }
  // Names are checked before the value is looked for, so an argument of another group is passed on
  // and never refused for lacking a value.
  if (std::ranges::find(VALUE_OPTIONS, argument) == VALUE_OPTIONS.end()) return OptionStep::not_mine();
  auto value = required_value(arguments, index + 1, argument);
  if (!value) return OptionStep::refused(std::move(value.error()));
  if (auto refusal = read_value(argument, *value, settings)) return OptionStep::refused(std::move(*refusal));
  return OptionStep::took(2);
}

std::expected<bool, std::string> take_folder_option(const Arguments& arguments, std::size_t& index,
                                                    FolderSettings& settings) {
  auto step = folder_option(arguments, index, settings);
  if (step.kind == OptionStep::Kind::Refused) return std::unexpected(std::move(step.message));
  if (step.kind == OptionStep::Kind::NotMine) return false;
  // The index stops on the last argument taken because the caller's loop makes the final step.
  // With --min-size at 3 and its value at 4, two are taken and the index becomes 4; a switch
  // leaves it where it was.
  index += step.taken - 1;
  return true;
}

std::optional<std::string> folder_checks(const FolderSettings& settings) {
  // Equal limits pass, since a file of exactly that size fits both. Each check needs both values
  // to be set.
  if (settings.min_size && settings.max_size && *settings.min_size > *settings.max_size) {
    return std::string(SIZES_EXCLUDE_ALL);
  }
  // Equal dates are refused here, unlike equal sizes: no moment is both after and before the same
  // date.
  if (settings.modified_after && settings.modified_before && *settings.modified_after >= *settings.modified_before) {
    return std::string(DATES_EXCLUDE_ALL);
  }
  // An unset changed_by equals no word, so this check and the next are skipped without
  // --changed-by. Comparing with lower-case words is enough because read_value stored them
  // lowered.
  if (settings.changed_by == "permissions" && !settings.compare_permissions) return std::string(PERMISSIONS_NOT_COMPARED);
  if (settings.changed_by == "moved" && settings.no_moves) return std::string(MOVES_NOT_DETECTED);
  return std::nullopt;
}

}  // namespace quorvel::cli::arguments
