/*
 * Turns argument lists into typed commands. Each parse function calls its own options function,
 * which loops over the arguments with an index, lets helpers move that index past the values they
 * take, and checks for missing parts after the loop, because options may come in any order. The
 * result is either filled options or a message for the user; as_command then wraps the options in
 * a Command or passes the message on. No state is shared between grammars, so each decides for
 * itself what a repeated option, a lone "-" or a "--" means.
 */
#include <algorithm>
#include <array>
#include <type_traits>

#include <fmt/format.h>

#include "face/cli/arguments/folder_options.hpp"
#include "face/cli/arguments/internal/grammars.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/errors/lossy_text.hpp"

// The grammars of --batch, --merge, -m (diff3), --conflicts, --apply-patch, --save-snapshot and
// --sync. Each walks the whole argument list, its command word included, and stops at the first
// problem.
namespace quorvel::cli::arguments {

namespace {

// Callers test the position word_value returns against 1 to mean JSON, so "json" must stay second.
constexpr std::array<std::string_view, 2> SUMMARY_OR_JSON = {"summary", "json"};

// Repeated options overwrite what came before: "--batch a.yaml --batch b.yaml" leaves b.yaml as
// the manifest. An argument that is neither an option nor the value of one is refused, so the
// manifest cannot be given as a bare path.
std::expected<BatchOptions, std::string> batch_options(const Arguments& arguments) {
  constexpr const char* UNKNOWN = "Unknown batch option {}";
  constexpr const char* NOT_A_FORMAT = "batch --format must be summary, json, junit, or sarif (received {})";
  constexpr std::array<std::string_view, 4> FORMATS = {"summary", "json", "junit", "sarif"};
  BatchOptions options;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--batch" || argument == "--output") {
      // strict_value takes the argument after the option and moves index onto it; otherwise the
      // loop would meet the path next and refuse it as an unknown option.
      auto path = strict_value(arguments, index);
      if (!path) return std::unexpected(std::move(path.error()));
      if (argument == "--batch") options.manifest = std::move(*path);
      else options.report = std::move(*path);
    } else if (argument == "--format") {
      const auto format = word_value(arguments, index, FORMATS, NOT_A_FORMAT);
      if (!format) return std::unexpected(format.error());
      // The position in FORMATS is the enum value, so the two lists must keep the same order:
      // "sarif" is at 3, and Sarif is 3.
      options.format = static_cast<BatchFormat>(*format);
    } else if (const auto warnings = warnings_option(argument)) {
      // The condition asks whether the argument was a warnings option at all; the value inside
      // says which way it sets the flag.
      options.warnings_as_differences = *warnings;
    } else {
      return std::unexpected(fmt::format(UNKNOWN, argument));
    }
  }
  return options;
}

// The files after --merge: up to three, stopping early at the next long option.
std::expected<std::array<std::string, 3>, std::string> merge_sides(const Arguments& arguments, std::size_t& index) {
  constexpr std::string_view NEEDS_SIDES = "--merge requires BASE OURS THEIRS";
  std::vector<std::string> sides;
  // Looks one argument ahead, so index ends on the last side taken and the caller's loop goes on
  // with the argument after it.
  while (sides.size() < 3 && index + 1 < arguments.size()) {
    const std::string& next = arguments[index + 1];
    // Two dashes end the list, one dash does not: "--merge b -o c" takes "-o" as OURS, while
    // "--merge a b --output m" stops with two sides and is refused below.
    if (next.size() >= 2 && next.starts_with("--")) break;
    sides.push_back(next);
    ++index;
  }
  // Checked before the count, so "--merge -" gets the message about standard input, not the one
  // about missing sides.
  if (std::ranges::find(sides, "-") != sides.end()) return std::unexpected(std::string(STANDARD_INPUT_REFUSED));
  if (sides.size() < 3) return std::unexpected(std::string(NEEDS_SIDES));
  return std::array<std::string, 3>{std::move(sides[0]), std::move(sides[1]), std::move(sides[2])};
}

// Takes --merge, --output and --name at most once each, in any order; --line-merge may be repeated
// without effect. Any other argument is refused, including a fourth file after the three sides.
std::expected<MergeOptions, std::string> merge_options(const Arguments& arguments) {
  constexpr std::string_view NEEDS_SIDES = "--merge requires BASE OURS THEIRS";
  constexpr std::string_view NEEDS_OUTPUT = "--merge requires --output MERGED";
  constexpr std::string_view OUTPUT_WITHOUT_PATH = "--output requires a path";
  constexpr std::string_view OUTPUT_DASH =
      "--output - would write a file named \"-\"; the merge is written to a file, so give its path (./- for a file "
      "of that name)";
  constexpr std::string_view NAME_WITHOUT_VALUE = "--name requires a file name";
  constexpr const char* ONLY_ONCE = "{} may be given only once";
  constexpr const char* UNEXPECTED =
      "Unexpected merge argument {}; a merge takes only --merge BASE OURS THEIRS --output MERGED, --name NAME, and "
      "--line-merge";
  MergeOptions options;
  bool sides_given = false;
  bool output_given = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // The sides and the output need flags of their own because an empty string in options could
    // also be a value the user gave. The name is optional, so it records its own presence.
    const bool repeated = (argument == "--merge" && sides_given) || (argument == "--output" && output_given) ||
                          (argument == "--name" && options.name);
    if (repeated) return std::unexpected(fmt::format(ONLY_ONCE, argument));
    const bool has_next = index + 1 < arguments.size();
    if (argument == "--merge") {
      auto sides = merge_sides(arguments, index);
      if (!sides) return std::unexpected(std::move(sides.error()));
      auto& [base, ours, theirs] = *sides;
      options.base = std::move(base);
      options.ours = std::move(ours);
      options.theirs = std::move(theirs);
      sides_given = true;
    } else if (argument == "--output") {
      if (!has_next) return std::unexpected(std::string(OUTPUT_WITHOUT_PATH));
      if (arguments[index + 1] == "-") return std::unexpected(std::string(OUTPUT_DASH));
      // Moving index here keeps the path from being read as an option in the next round. For
      // --name the same step means "--name --merge" sets the name to "--merge" and starts no
      // merge.
      options.output = arguments[++index];
      output_given = true;
    } else if (argument == "--name") {
      if (!has_next) return std::unexpected(std::string(NAME_WITHOUT_VALUE));
      options.name = arguments[++index];
    } else if (argument == "--line-merge") {
      options.line_merge = true;
    } else {
      return std::unexpected(fmt::format(UNEXPECTED, errors::quoted_form(argument)));
    }
  }
  // These wait until the whole list is read, since --output may come before --merge. With both
  // missing, the sides are reported first.
  if (!sides_given) return std::unexpected(std::string(NEEDS_SIDES));
  if (!output_given) return std::unexpected(std::string(NEEDS_OUTPUT));
  return options;
}

// Collects files and labels in two lists while reading, then assigns both by position after the
// loop. Options may therefore stand between files: "-L x a b -E c" gives the files a, b, c and the
// label x for the first.
std::expected<Diff3Options, std::string> diff3_options(const Arguments& arguments) {
  constexpr std::string_view FOURTH_LABEL = "diff3 takes at most three -L labels";
  constexpr const char* UNKNOWN =
      "Unknown diff3 option {}; a diff3 merge takes -m, -E, -A, -a, --line-merge, and up to three -L labels";
  constexpr const char* TOO_MANY_FILES = "diff3 -m requires MINE OLDER YOURS, three files; {} were given";
  constexpr std::string_view NEEDS_FILES = "diff3 -m requires MINE OLDER YOURS";
  Diff3Options options;
  std::vector<std::string> paths;
  std::vector<std::string> labels;
  bool after_separator = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // After "--" whatever follows is a file, so "-- -c" names the file "-c". An empty argument
    // also counts as a file and takes up one of the three places.
    if (after_separator || argument.empty() || argument[0] != '-') {
      paths.push_back(argument);
    } else if (argument == "--") {
      after_separator = true;
    } else if (argument == "-E" || argument == "--show-overlap" || argument == "-A" || argument == "--show-all") {
      // The last of these options wins: "-E -A" shows the older text, "-A -E" does not.
      options.show_older = argument == "-A" || argument == "--show-all";
    } else if (argument == "-m" || argument == "-a" || argument == "--text") {
      // Accepted as diff3 takes them; they change nothing here.
    } else if (argument == "--line-merge") {
      options.line_merge = true;
    } else if (argument == "-L" || argument == "--label") {
      // The call gets the position of the label option, and index then stands on the value. If
      // there is no value the function returns at once, so the advanced index is not used again.
      const auto value = next_argument(arguments, index++);
      if (!value) return std::unexpected(value.error());
      // Holds labels to three, which the loop over slots below relies on to stay inside its array.
      if (labels.size() == 3) return std::unexpected(std::string(FOURTH_LABEL));
      auto label = one_line_label(*value);
      if (!label) return std::unexpected(std::move(label.error()));
      labels.push_back(std::move(*label));
    } else if (argument == "-") {
      return std::unexpected(std::string(STANDARD_INPUT_REFUSED));
    } else {
      return std::unexpected(fmt::format(UNKNOWN, argument));
    }
  }
  // The count is judged after reading everything, so the message can name the full number of
  // files, and a bad option anywhere is reported before it.
  if (paths.size() > 3) return std::unexpected(fmt::format(TOO_MANY_FILES, paths.size()));
  if (paths.size() < 3) return std::unexpected(std::string(NEEDS_FILES));
  options.mine = std::move(paths[0]);
  options.older = std::move(paths[1]);
  options.yours = std::move(paths[2]);
  // Pairs labels with files by position: with "-L x -L y", mine_label is x, older_label is y and
  // yours_label stays empty.
  std::optional<std::string>* slots[] = {&options.mine_label, &options.older_label, &options.yours_label};
  for (std::size_t i = 0; i < labels.size(); ++i) *slots[i] = std::move(labels[i]);
  return options;
}

// Reads one file and an optional format. The file is the argument right after --conflicts; a path
// standing anywhere else is refused.
std::expected<Conflicts, std::string> conflicts_options(const Arguments& arguments) {
  constexpr std::string_view MISSING_FILE = "Missing file after --conflicts";
  constexpr const char* NOT_A_FORMAT = "--conflicts --format must be summary or json (received {})";
  constexpr const char* UNEXPECTED = "Unexpected argument {}; --conflicts takes one FILE and optionally --format";
  // Terminal output of a conflict listing is its summary.
  constexpr std::array<std::string_view, 3> FORMATS = {"summary", "json", "terminal"};
  std::optional<std::string> file;
  bool json = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--conflicts" && !file) {
      // Once a file is set, a second --conflicts no longer enters this branch and ends as an
      // unexpected argument. The test on index must come first, as the next line reads the
      // argument after it.
      if (index + 1 >= arguments.size()) return std::unexpected(std::string(MISSING_FILE));
      if (arguments[index + 1] == "-") return std::unexpected(std::string(STANDARD_INPUT_REFUSED));
      // Takes the next argument whatever it begins with, apart from the lone "-" refused above, so
      // a file named "-f" works.
      file = arguments[++index];
    } else if (argument == "--format") {
      const auto format = word_value(arguments, index, FORMATS, NOT_A_FORMAT);
      if (!format) return std::unexpected(format.error());
      // Positions 0 and 2, "summary" and "terminal", both give false. A later --format replaces an
      // earlier one.
      json = *format == 1;
    } else {
      return std::unexpected(fmt::format(UNEXPECTED, errors::quoted_form(argument)));
    }
  }
  if (!file) return std::unexpected(std::string(MISSING_FILE));
  return Conflicts{std::move(*file), json};
}

// A strip count: one optional "+" and digits that fit 64 bits.
std::expected<std::uint64_t, std::string> strip_count(std::string_view count) {
  constexpr const char* NOT_A_STRIP_COUNT = "--strip must be a non-negative number of path components (received {})";
  // The whole text must be a number: "+1" gives 1, while "+", "x" and 99999999999999999999, which
  // is above the 64-bit limit, give no value and lead to the message below.
  if (const auto strip = encodings::read_whole_number<std::uint64_t>(count)) return *strip;
  return std::unexpected(fmt::format(NOT_A_STRIP_COUNT, errors::quoted_form(count)));
}

// The patch comes from --apply-patch and the target is the one bare argument, so their order on
// the line does not matter. Options that are not given keep their defaults, and strip stays empty.
std::expected<ApplyPatchOptions, std::string> apply_patch_options(const Arguments& arguments) {
  constexpr std::string_view SECOND_TARGET = "--apply-patch takes one TARGET file or folder";
  constexpr const char* NOT_A_FORMAT = "--apply-patch --format must be summary or json (received {})";
  constexpr std::string_view STANDARD_STREAMS =
      "Standard input is not read; save the patch or the target to a file and pass that file's path";
  constexpr const char* UNKNOWN = "Unknown option {}; --apply-patch takes --strip, --dry-run, --reject, and --format";
  constexpr std::string_view MISSING_PATCH = "Missing patch file after --apply-patch";
  constexpr std::string_view MISSING_TARGET = "--apply-patch needs the TARGET file or folder to apply it to";
  ApplyPatchOptions options;
  std::optional<std::string> patch;
  std::optional<std::string> target;
  bool after_separator = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // This test comes first so that, after "--", a name such as "-t" is taken as the target before
    // any option branch can see it.
    if (after_separator || (argument.empty() || argument[0] != '-')) {
      // Holds across the separator too: "t -- u" is two targets and is refused.
      if (target) return std::unexpected(std::string(SECOND_TARGET));
      target = argument;
    } else if (argument == "--") {
      after_separator = true;
    } else if (argument == "--apply-patch" && !patch) {
      // Reached for the first --apply-patch; a second one falls through to the unknown option
      // message, so a patch is not replaced silently.
      auto path = strict_value(arguments, index);
      if (!path) return std::unexpected(std::move(path.error()));
      patch = std::move(*path);
    } else if (argument == "--strip" || argument.starts_with("-p")) {
      // "-p1" carries its count; "-p 1" and "--strip 1" take the next argument.
      auto count = argument.starts_with("-p") && argument.size() > 2
                       ? std::expected<std::string, std::string>(argument.substr(2))
                       : strict_value(arguments, index);
      if (!count) return std::unexpected(std::move(count.error()));
      // Both spellings meet here as plain text: "-p1" was cut to "1" without moving index, while
      // "-p 1" went through strict_value. "-px" arrives as "x" and is refused.
      const auto strip = strip_count(*count);
      if (!strip) return std::unexpected(strip.error());
      options.strip = *strip;
    } else if (argument == "--reject") {
      options.reject = true;
    } else if (argument == "--dry-run") {
      options.dry_run = true;
    } else if (argument == "--format") {
      const auto format = word_value(arguments, index, SUMMARY_OR_JSON, NOT_A_FORMAT);
      if (!format) return std::unexpected(format.error());
      options.json = *format == 1;
    } else if (argument == "-") {
      return std::unexpected(std::string(STANDARD_STREAMS));
    } else {
      return std::unexpected(fmt::format(UNKNOWN, argument));
    }
  }
  // The patch is checked before the target, so a list with neither reports the patch. Both are
  // held as optionals until here, which tells "not given" from "given but empty".
  if (!patch) return std::unexpected(std::string(MISSING_PATCH));
  if (!target) return std::unexpected(std::string(MISSING_TARGET));
  options.patch = std::move(*patch);
  options.target = std::move(*target);
  return options;
}

// Offers each argument to the shared folder options first, then to the options of a snapshot, and
// refuses what is left. The size and date options pass the first step and are turned down after
// the loop.
std::expected<SaveSnapshot, std::string> snapshot_options(const Arguments& arguments) {
  constexpr const char* NOT_A_FORMAT = "--save-snapshot --format must be summary or json (received {})";
  constexpr const char* UNKNOWN =
      "Unknown option {}; --save-snapshot takes --output, --format, --respect-gitignore, and the archive options";
  constexpr const char* ONE_TOO_MANY = "--save-snapshot records one FOLDER, named after it; {} is one too many";
  constexpr std::string_view FILTERS_REFUSED =
      "The size and date options choose what a comparison lists; a snapshot records every entry, and comparing it "
      "can use them";
  constexpr std::string_view MISSING_FOLDER = "Missing folder after --save-snapshot";
  constexpr std::string_view MISSING_OUTPUT = "--save-snapshot needs --output FILE.qvsnapshot to save it to";
  SaveSnapshot snapshot;
  std::optional<std::string> folder;
  std::optional<std::string> output;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    // Three outcomes: an error for a folder option with a bad value, true when the option was
    // taken along with any value it has, and false when the argument is for the branches below.
    const auto folder_option_taken = take_folder_option(arguments, index, snapshot.folder_settings);
    if (!folder_option_taken) return std::unexpected(folder_option_taken.error());
    // This reads the inner flag, not whether the call succeeded, which the line above has settled.
    if (*folder_option_taken) continue;
    const std::string& argument = arguments[index];
    // The two presence tests make a repeated --save-snapshot or --output miss this branch and be
    // refused as an unknown option.
    if ((argument == "--save-snapshot" && !folder) || (argument == "--output" && !output)) {
      auto path = strict_value(arguments, index);
      if (!path) return std::unexpected(std::move(path.error()));
      (argument == "--output" ? output : folder) = std::move(*path);
    } else if (argument == "--format") {
      const auto format = word_value(arguments, index, SUMMARY_OR_JSON, NOT_A_FORMAT);
      if (!format) return std::unexpected(format.error());
      snapshot.json = *format == 1;
    } else if (argument.starts_with('-')) {
      // A lone "-" begins with a dash as well, so it is reported here and not as an extra folder.
      return std::unexpected(fmt::format(UNKNOWN, argument));
    } else {
      return std::unexpected(fmt::format(ONE_TOO_MANY, errors::quoted_form(argument)));
    }
  }
  const auto& settings = snapshot.folder_settings;
  // A snapshot records all entries, so a filter that take_folder_option accepted must not be
  // dropped in silence.
  if (settings.min_size || settings.max_size || settings.modified_after || settings.modified_before) {
    return std::unexpected(std::string(FILTERS_REFUSED));
  }
  if (!folder) return std::unexpected(std::string(MISSING_FOLDER));
  if (!output) return std::unexpected(std::string(MISSING_OUTPUT));
  snapshot.folder = std::move(*folder);
  snapshot.output = std::move(*output);
  return snapshot;
}

// Reads two folders and a required direction; the first bare argument is left and the second is
// right. There is no "--" separator in this grammar, so a folder name beginning with a dash has to
// be written as a path such as ./-name.
std::expected<SyncOptions, std::string> sync_options(const Arguments& arguments) {
  constexpr const char* NOT_A_DIRECTION = "--to takes right, left or both, not {}";
  constexpr const char* NOT_A_FORMAT = "--sync --format must be summary or json (received {})";
  constexpr const char* UNKNOWN =
      "Unknown option {}; --sync takes --to, --mirror, --dry-run, --verify, --format, and the folder options";
  constexpr std::string_view NOT_TWO_FOLDERS = "--sync takes two folders, LEFT and RIGHT";
  constexpr std::string_view NO_DIRECTION = "--sync needs --to right, left or both, to say which folder changes";
  constexpr std::string_view MIRROR_BOTH =
      "--mirror deletes what only the destination has, and --to both has no one destination";
  constexpr std::array<std::string_view, 3> DIRECTIONS = {"right", "left", "both"};
  SyncOptions options;
  std::vector<std::string> folders;
  bool direction_given = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const auto folder_option_taken = take_folder_option(arguments, index, options.folder);
    if (!folder_option_taken) return std::unexpected(folder_option_taken.error());
    if (*folder_option_taken) continue;
    const std::string& argument = arguments[index];
    // The empty branch keeps the command word from reaching the test for a leading dash, which
    // would refuse it. A second --sync is passed over as well.
    if (argument == "--sync") {
      // The command word.
    } else if (argument == "--to") {
      const auto direction = word_value(arguments, index, DIRECTIONS, NOT_A_DIRECTION);
      if (!direction) return std::unexpected(direction.error());
      options.direction = static_cast<SyncDirection>(*direction);
      // The direction defaults to Right, so without this flag a missing --to would look the same
      // as "--to right".
      direction_given = true;
    } else if (argument == "--mirror") {
      options.mirror = true;
    } else if (argument == "--dry-run") {
      options.dry_run = true;
    } else if (argument == "--verify") {
      options.verify = true;
    } else if (argument == "--format") {
      const auto format = word_value(arguments, index, SUMMARY_OR_JSON, NOT_A_FORMAT);
      if (!format) return std::unexpected(format.error());
      options.json = *format == 1;
    } else if (argument.starts_with('-')) {
      return std::unexpected(fmt::format(UNKNOWN, argument));
    } else {
      // Extra folders are gathered, not refused at once, so an unknown option later in the list is
      // reported before a wrong folder count.
      folders.push_back(argument);
    }
  }
  // Counts come before the direction: three folders without --to are reported as a folder problem.
  if (folders.size() != 2) return std::unexpected(std::string(NOT_TWO_FOLDERS));
  if (!direction_given) return std::unexpected(std::string(NO_DIRECTION));
  // Has to wait for the end, as --mirror may stand before or after --to.
  if (options.direction == SyncDirection::Both && options.mirror) return std::unexpected(std::string(MIRROR_BOTH));
  options.left = std::move(folders[0]);
  options.right = std::move(folders[1]);
  return options;
}

// Kind is named by the caller and Options is deduced from the argument. When they are the same
// type, as for Conflicts and SaveSnapshot, the options are already the command; otherwise they
// become the first member of Kind.
template <typename Kind, typename Options>
ParseResult as_command(std::expected<Options, std::string> options) {
  // The error is moved on unchanged, so the user sees the grammar's own message.
  if (!options) return std::unexpected(std::move(options.error()));
  if constexpr (std::is_same_v<Kind, Options>) {
    return Command(std::move(*options));
  } else {
    return Command(Kind{std::move(*options)});
  }
}

}  // namespace

// Batch must be named here because the options type alone does not say which command it belongs
// to.
ParseResult parse_batch(const Arguments& arguments) { return as_command<Batch>(batch_options(arguments)); }
ParseResult parse_merge(const Arguments& arguments) { return as_command<Merge>(merge_options(arguments)); }
ParseResult parse_diff3(const Arguments& arguments) { return as_command<Diff3>(diff3_options(arguments)); }
ParseResult parse_conflicts(const Arguments& arguments) { return as_command<Conflicts>(conflicts_options(arguments)); }
ParseResult parse_apply_patch(const Arguments& arguments) {
  return as_command<ApplyPatch>(apply_patch_options(arguments));
}
ParseResult parse_save_snapshot(const Arguments& arguments) {
  return as_command<SaveSnapshot>(snapshot_options(arguments));
}
ParseResult parse_sync(const Arguments& arguments) { return as_command<Sync>(sync_options(arguments)); }

}  // namespace quorvel::cli::arguments
