/*
 * Parses a comparison in one left-to-right pass and then decides from the collected paths what was
 * asked. Switches go straight into the options, while paths and labels wait in the scan record,
 * since their roles depend on how many there are. The first refused argument ends the parse with
 * its message. After the pass the paths are tried as an unmerged-path call, then as git's columns,
 * then as a plain pair, and labels are applied last.
 */
#include <fmt/format.h>

#include "cli/arguments/internal/grammars.hpp"
#include "cli/arguments/unknown_option.hpp"
#include "encodings/utf8.hpp"
#include "encodings/white_space.hpp"

// The comparison request: positional paths, labels, the switches that need no value
// reader, git's external-diff columns and the unmerged-path call. The option groups of
// text, data, folder, image and report comparisons join this scan as they are built.
namespace quorvel::cli::arguments {

namespace {

constexpr std::string_view THIRD_LABEL = "-L names the left and right sources; it may be given twice";
constexpr std::string_view STANDARD_INPUT = "Standard input is not read; save it to a file and pass that file's path";
constexpr std::string_view OUTPUT_REFUSED =
    "--output is used with --batch or --merge; a comparison prints its result, and --report FILE writes a report";
constexpr std::string_view NO_PATHS = "Exactly two source paths are required";
constexpr std::string_view ONE_PATH = "Exactly two source paths are required; 1 was given";
constexpr const char* PATH_COUNT = "Exactly two source paths are required; {} were given";
constexpr std::string_view LABEL_JOINED = "--label=";

struct Scan {
  std::vector<std::string> paths;
  std::vector<std::string> labels;
  CompareOptions options;
};

std::optional<std::string> add_label(Scan& scan, std::string_view text) {
  // The count is tested before the text, so a third label is refused for its number even if its
  // text is bad too.
  if (scan.labels.size() == 2) return std::string(THIRD_LABEL);
  auto label = one_line_label(text);
  if (!label) return label.error();
  scan.labels.push_back(std::move(*label));
  return std::nullopt;
}

// Reads the argument at `index` (and its value); a message on failure.
std::optional<std::string> scan_option(const Arguments& arguments, std::size_t& index, Scan& scan) {
  const std::string& argument = arguments[index];
  // The condition asks whether the option was recognized, not what it says, so a recognized false
  // still lands here.
  if (const auto warnings = warnings_option(argument)) {
    scan.options.warnings_as_differences = *warnings;
  } else if (argument == "--exit-code") {
    scan.options.exit_code = true;
  } else if (argument == "--cli") {
    // A later --cli is as harmless as the first, which the process entry dropped.
  } else if (argument == "--output") {
    return std::string(OUTPUT_REFUSED);
  } else if (argument == "-L" || argument == "--label") {
    if (index + 1 >= arguments.size()) return fmt::format(MISSING_VALUE, argument);
    // Stepping onto the value here lets the caller's loop increment pass it. The value is not
    // inspected for a dash, so "-L --cli" makes "--cli" the label.
    return add_label(scan, arguments[++index]);
  } else if (argument.starts_with(LABEL_JOINED)) {
    return add_label(scan, std::string_view(argument).substr(LABEL_JOINED.size()));
  } else if (argument.empty() || argument[0] != '-') {
    // An empty argument counts as a path. A lone dash starts with '-' and so falls to the next
    // branch, which must stay ahead of the unknown-option one.
    scan.paths.push_back(argument);
  } else if (argument == "-") {
    return std::string(STANDARD_INPUT);
  } else if (auto other = other_command_option(argument)) {
    return other;
  } else {
    return unknown_option(argument);
  }
  return std::nullopt;
}

// A "." mode marks the side where the file is absent. From "." to 100644 gives "new file mode
// 100644"; 100644 to 100755 gives an old and a new line; equal modes give nothing.
void add_mode_notes(const std::string& old_mode, const std::string& new_mode, std::vector<std::string>& notes) {
  if (old_mode == "." && new_mode == ".") return;
  if (old_mode == ".") {
    notes.push_back("new file mode " + new_mode);
  } else if (new_mode == ".") {
    notes.push_back("deleted file mode " + old_mode);
  } else if (old_mode != new_mode) {
    notes.push_back("old mode " + old_mode);
    notes.push_back("new mode " + new_mode);
  }
}

void add_rename_notes(std::string_view information, std::vector<std::string>& notes) {
  // The converted text needs its own variable because the views below point into it.
  const std::string text = encodings::lossy_utf8(information);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = encodings::trim_unicode_white_space_end(rest.substr(0, end));
    // Without a further newline the rest becomes empty, which ends the loop after this line;
    // "a\n\nb" yields the notes "a" and "b".
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty()) notes.emplace_back(line);
  }
}

bool is_git_call(const std::vector<std::string>& paths) {
  // Git passes seven columns, or nine for a rename. The size test must come first because the
  // columns are read up to position 6.
  if (paths.size() != 7 && paths.size() != 9) return false;
  return git_object_columns(&paths[2], &paths[3], &paths[5], &paths[6]);
}

// Columns 1 and 4 are the files to read, 3 and 6 their modes. Column 0 is the path, or the old
// path in a rename, where 7 is the new path and 8 the rename text. Names that are not valid UTF-8
// are left unset and do not fail the call.
void take_git_call(const std::vector<std::string>& paths, CompareOptions& options) {
  options.left = paths[1];
  options.right = paths[4];
  const bool renamed = paths.size() == 9;
  const std::string& named = renamed ? paths[7] : paths[0];
  if (encodings::is_valid_utf8(named)) options.git_path = named;
  if (renamed && encodings::is_valid_utf8(paths[0])) options.git_old_path = paths[0];
  if (encodings::is_valid_utf8(paths[3]) && encodings::is_valid_utf8(paths[6])) add_mode_notes(paths[3], paths[6], options.git_notes);
  if (renamed) add_rename_notes(paths[8], options.git_notes);
}

}  // namespace

ParseResult parse_compare(const Arguments& arguments, bool git_diff_env) {
  Scan scan;
  bool after_separator = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (after_separator) {
      scan.paths.push_back(arguments[index]);
    } else if (arguments[index] == "--") {
      // From here on every argument is a path, even "--exit-code" or a second "--".
      after_separator = true;
    } else if (auto failure = scan_option(arguments, index, scan)) {
      return std::unexpected(std::move(*failure));
    }
  }
  // Git names just the path when a file is unmerged. This must precede the count checks, which
  // would refuse a single path.
  if (git_diff_env && scan.paths.size() == 1) return UnmergedPath{encodings::lossy_utf8(scan.paths[0])};
  if (is_git_call(scan.paths)) {
    take_git_call(scan.paths, scan.options);
  } else if (scan.paths.size() != 2) {
    if (scan.paths.empty()) return std::unexpected(std::string(NO_PATHS));
    if (scan.paths.size() == 1) return std::unexpected(std::string(ONE_PATH));
    return std::unexpected(fmt::format(PATH_COUNT, scan.paths.size()));
  } else {
    scan.options.left = scan.paths[0];
    scan.options.right = scan.paths[1];
  }
  // One label names the left side only; the right stays unset.
  if (!scan.labels.empty()) scan.options.left_label = scan.labels[0];
  if (scan.labels.size() > 1) scan.options.right_label = scan.labels[1];
  return Compare{std::move(scan.options)};
}

}  // namespace quorvel::cli::arguments
