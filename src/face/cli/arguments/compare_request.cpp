/*
 * Folds a list of arguments into one working state, then settles what depends on the whole list:
 * which paths are the sources, which encoding each side gets and whether the output is unified.
 * parse_compare drives a loop in which scan_argument offers the argument at the index to the
 * option groups, and a group answers that it refused, took a number of arguments, or passes. What
 * no group takes becomes a path or a message. The checks after the loop run in a fixed order and
 * the first problem is the one reported, so moving one changes which message a user sees.
 */
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "face/cli/arguments/folder_options.hpp"
#include "face/cli/arguments/internal/compare_groups.hpp"
#include "face/cli/arguments/internal/grammars.hpp"
#include "face/cli/arguments/unknown_option.hpp"
#include "face/cli/arguments/value_readers.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/errors/lossy_text.hpp"

// The comparison request: the scanning loop over the option groups, the general options, the
// positional paths, git's external-diff columns and the unmerged-path call, and the checks made
// once every argument is read.
namespace quorvel::cli::arguments {

namespace {

constexpr std::string_view THIRD_LABEL = "-L names the left and right sources; it may be given twice";
constexpr std::string_view OUTPUT_REFUSED =
    "--output is used with --batch or --merge; a comparison prints its result, and --report FILE writes a report";
constexpr const char* NOT_FAIL_ON = "--fail-on must be any or breaking (received {})";
constexpr const char* NOT_DOCUMENT_CHANGES = "--document-changes must be text, formatting, or all (received {})";
constexpr std::string_view NO_PATHS = "Exactly two source paths are required";
constexpr std::string_view ONE_PATH = "Exactly two source paths are required; 1 was given";
constexpr const char* PATH_COUNT = "Exactly two source paths are required; {} were given";
// The "=" belongs to the prefix, so plain --label is matched elsewhere and the prefix length is
// where the value begins: "--label=-theirs" cut at 8 leaves "-theirs".
constexpr std::string_view LABEL_JOINED = "--label=";
constexpr std::string_view UNIFIED_JOINED = "--unified=";

// The working state of one parse.
struct Scan {
  CompareOptions options;
  std::vector<std::string> paths;
  // In the order given: the first names the left source, the second the right. add_label keeps it
  // at two or fewer.
  std::vector<std::string> labels;
  // Kept apart from options.format until the loop is over, so that an explicit --format wins
  // whether it stands before or after -u.
  bool unified = false;
  // The three encoding slots are merged by take_encodings after the loop, which makes the order of
  // the encoding options irrelevant.
  std::optional<encodings::TextEncoding> both_encoding;
  std::optional<encodings::TextEncoding> left_encoding;
  std::optional<encodings::TextEncoding> right_encoding;
  ReportDraft report;
};

// Returns a message, or nothing when the label was kept. The count is tested before the text is
// read, so a third label is refused whatever it holds.
std::optional<std::string> add_label(Scan& scan, std::string_view text) {
  if (scan.labels.size() == 2) return std::string(THIRD_LABEL);
  auto label = one_line_label(text);
  if (!label) return label.error();
  scan.labels.push_back(std::move(*label));
  return std::nullopt;
}

// -bw, -ub and the like: three or more characters, a single "-" and the letters b, u and w.
bool is_switch_bundle(std::string_view argument) {
  // The minimum of three leaves -b, -w and -u to be matched as plain options. The search starts
  // after the dash: "-bx" stops at x and "--bu" at the second dash, so neither is a bundle.
  return argument.size() >= 3 && argument[0] == '-' &&
         argument.find_first_not_of("buw", 1) == std::string_view::npos;
}

// Expects an argument that passed is_switch_bundle, since another letter would be skipped without
// a message. Repeated letters do no harm: -wuw sets one text switch and unified.
void set_bundle(std::string_view bundle, Scan& scan) {
  for (const char letter : bundle.substr(1)) {
    if (letter == 'b') scan.options.text.ignore_whitespace = true;
    if (letter == 'w') scan.options.text.ignore_all_whitespace = true;
    if (letter == 'u') scan.unified = true;
  }
}

// A context count written inside the argument, as in -U5 and --unified=5.
std::optional<std::string> set_joined_context(std::string_view count, Scan& scan) {
  // parse_context reads from an argument list by index, so the joined count is wrapped in a list
  // of one. -U5 becomes {"5"} read at 0 and gets the same rules and messages as "-U 5".
  auto context = parse_context(Arguments{std::string(count)}, 0);
  if (!context) return std::move(context.error());
  scan.options.context = *context;
  scan.unified = true;
  return std::nullopt;
}

// Options whose value follows under the strict value rule, with the reader that keeps it.
std::optional<std::string> read_strict_value(std::string_view option, std::string_view value, Scan& scan) {
  auto& options = scan.options;
  // Writes the field only when the reader succeeded, replacing an earlier value, so the last use
  // of an option wins. On failure the field is untouched and the reader's message is passed on.
  const auto keep = [](auto& field, auto read) -> std::optional<std::string> {
    if (!read) return std::move(read.error());
    field = std::move(*read);
    return std::nullopt;
  };
  if (option == "--mode") return keep(options.mode, parse_compare_mode(value));
  if (option == "--format") return keep(options.format, parse_compare_output_format(value));
  if (option == "--color") return keep(options.color, parse_color_choice(value));
  if (option == "--language") return keep(options.language, parse_language(value));
  if (option == "--encoding") return keep(scan.both_encoding, parse_encoding(option, value));
  if (option == "--left-encoding") return keep(scan.left_encoding, parse_encoding(option, value));
  if (option == "--right-encoding") return keep(scan.right_encoding, parse_encoding(option, value));
  if (option == "--fail-on") {
    // The parser reports an unknown word as an empty result without a message, so the message is
    // built here from the quoted value.
    options.fail_on = domain::parse_fail_on(value);
    if (!options.fail_on) return fmt::format(NOT_FAIL_ON, errors::quoted_form(value));
    return std::nullopt;
  }
  // Reached by elimination: the one name in STRICT_OPTIONS without a branch above is
  // --document-changes. A name added to that list needs its own branch, or its value would be read
  // as a document change.
  const auto changes = comparison::document::formatting::parse_document_changes(value);
  if (!changes) return fmt::format(NOT_DOCUMENT_CHANGES, errors::quoted_form(value));
  options.document_changes = *changes;
  return std::nullopt;
}

// Must stay in step with the branches of read_strict_value. Options listed here take exactly two
// arguments, the name and the value after it.
constexpr std::array<std::string_view, 9> STRICT_OPTIONS = {
    "--mode",          "--format",          "--color",   "--language",         "--encoding",
    "--left-encoding", "--right-encoding", "--fail-on", "--document-changes"};

// The general options.
OptionStep general_option(const Arguments& arguments, std::size_t index, Scan& scan) {
  const std::string& argument = arguments[index];
  // Turns an optional message into a step. The count includes the option itself, so 2 means the
  // name and a separate value, and 1 a value joined to the name.
  const auto refused_or_took = [](std::optional<std::string> refusal, std::size_t count) {
    return refusal ? OptionStep::refused(std::move(*refusal)) : OptionStep::took(count);
  };
  if (std::ranges::find(STRICT_OPTIONS, argument) != STRICT_OPTIONS.end()) {
    auto value = required_value(arguments, index + 1, argument);
    if (!value) return OptionStep::refused(std::move(value.error()));
    return refused_or_took(read_strict_value(argument, *value, scan), 2);
  }
  if (argument == "--context" || argument == "-U") {
    auto context = parse_context(arguments, index + 1);
    if (!context) return OptionStep::refused(std::move(context.error()));
    scan.options.context = *context;
    // --context sets only the number of lines, while -U also asks for unified output. The "or"
    // keeps a request made earlier, as in "-u --context 5".
    scan.unified = scan.unified || argument == "-U";
    return OptionStep::took(2);
  }
  // Tests whether the argument was recognised, not the value found: the negative spelling yields a
  // present false, which still has to be stored and taken.
  if (const auto warnings = warnings_option(argument)) {
    scan.options.warnings_as_differences = *warnings;
  } else if (argument == "--exit-code") {
    scan.options.exit_code = true;
  } else if (argument == "-u" || argument == "--unified") {
    scan.unified = true;
  } else if (is_switch_bundle(argument)) {
    set_bundle(argument, scan);
  } else if (argument.starts_with("-U") && argument.size() >= 3) {
    // Bare -U was handled above, so at least one character follows. It is read as a count whatever
    // it is, which is why -Ub is refused as a bad count and not as a bundle.
    return refused_or_took(set_joined_context(std::string_view(argument).substr(2), scan), 1);
  } else if (argument.starts_with(UNIFIED_JOINED)) {
    return refused_or_took(set_joined_context(std::string_view(argument).substr(UNIFIED_JOINED.size()), scan), 1);
  } else if (argument == "-L" || argument == "--label") {
    // Labels do not go through required_value like the strict options, so a label may look like an
    // option: "--label --cli" names a source "--cli".
    const auto label = next_argument(arguments, index);
    if (!label) return OptionStep::refused(label.error());
    return refused_or_took(add_label(scan, *label), 2);
  } else if (argument.starts_with(LABEL_JOINED)) {
    return refused_or_took(add_label(scan, std::string_view(argument).substr(LABEL_JOINED.size())), 1);
  } else if (argument == "--cli") {
    // A later --cli is as harmless as the first, which the process entry dropped.
  } else if (argument == "--output") {
    return OptionStep::refused(std::string(OUTPUT_REFUSED));
  } else {
    return OptionStep::not_mine();
  }
  // The branches that get here without returning used up the option word alone.
  return OptionStep::took(1);
}

using OptionGroup = OptionStep (*)(const Arguments&, std::size_t, Scan&);

// The groups in the order they are offered each argument; the first that takes it handles it.
constexpr std::array<OptionGroup, 6> GROUPS = {
    [](const Arguments& a, std::size_t i, Scan& scan) { return text_option(a, i, scan.options.text); },
    [](const Arguments& a, std::size_t i, Scan& scan) { return data_option(a, i, scan.options.data_rules); },
    [](const Arguments& a, std::size_t i, Scan& scan) { return folder_option(a, i, scan.options.folder); },
    [](const Arguments& a, std::size_t i, Scan& scan) { return image_option(a, i, scan.options.image); },
    [](const Arguments& a, std::size_t i, Scan& scan) { return report_option(a, i, scan.report); },
    general_option,
};

// Reads the argument at `index` (with its value, if any) and moves `index` past it; a message
// ends the parse.
std::optional<std::string> scan_argument(const Arguments& arguments, std::size_t& index, Scan& scan) {
  for (const auto group : GROUPS) {
    auto step = group(arguments, index, scan);
    if (step.kind == OptionStep::Kind::Refused) return std::move(step.message);
    if (step.kind == OptionStep::Kind::Took) {
      // Skips the option together with its value, so the value is not read again as a path. The
      // taken count must be at least 1, or parse_compare would meet the same argument forever.
      index += step.taken;
      return std::nullopt;
    }
  }
  const std::string& argument = arguments[index++];
  // An empty argument counts as a path too, and so takes part in the path count.
  if (argument.empty() || argument[0] != '-') {
    scan.paths.push_back(argument);
    return std::nullopt;
  }
  if (argument == "-") return std::string(STANDARD_INPUT_REFUSED);
  // An option that belongs to another command gets that message first; unknown_option is the
  // answer only when there is none.
  if (auto other = other_command_option(argument)) return other;
  return unknown_option(argument);
}

// A "." stands for a side that does not exist. "." and "100644" give "new file mode 100644";
// "100644" and "100755" give an old and a new line; equal modes give nothing.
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
  // Must outlive the loop, because rest and line are views into it. Invalid bytes are replaced by
  // the decoding, so they don't stop the notes.
  const std::string text = encodings::lossy_utf8(information);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = encodings::trim_unicode_white_space_end(rest.substr(0, end));
    // Without the npos case, end + 1 would wrap round to 0 and the last line would be read
    // forever. Text that ends in a newline leaves rest empty and adds no blank note.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty()) notes.emplace_back(line);
  }
}

bool is_git_call(const std::vector<std::string>& paths) {
  // The size test also guards the indexes below. Seven or nine paths whose object columns don't
  // fit are no git call and go on to the ordinary path count.
  if (paths.size() != 7 && paths.size() != 9) return false;
  return git_object_columns(&paths[2], &paths[3], &paths[5], &paths[6]);
}

void take_git_call(const std::vector<std::string>& paths, CompareOptions& options) {
  // The columns are path, old file, old object, old mode, new file, new object, new mode, and for
  // a rename the new path and its information. Columns 1 and 4 are thus the files to compare.
  options.left = paths[1];
  options.right = paths[4];
  const bool renamed = paths.size() == 9;
  // In a rename column 0 holds the path before it and column 7 the path after it; otherwise column
  // 0 is the only name.
  const std::string& named = renamed ? paths[7] : paths[0];
  // A name that is not valid UTF-8 is left absent, not replaced by an altered one.
  if (encodings::is_valid_utf8(named)) options.git_path = named;
  if (renamed && encodings::is_valid_utf8(paths[0])) options.git_old_path = paths[0];
  if (encodings::is_valid_utf8(paths[3]) && encodings::is_valid_utf8(paths[6])) add_mode_notes(paths[3], paths[6], options.git_notes);
  if (renamed) add_rename_notes(paths[8], options.git_notes);
}

std::optional<std::string> take_paths(const std::vector<std::string>& paths, CompareOptions& options) {
  // Has to come before the count, which would refuse the seven or nine columns of a git call.
  if (is_git_call(paths)) {
    take_git_call(paths, options);
    return std::nullopt;
  }
  if (paths.empty()) return std::string(NO_PATHS);
  if (paths.size() == 1) return std::string(ONE_PATH);
  if (paths.size() != 2) return fmt::format(PATH_COUNT, paths.size());
  options.left = paths[0];
  options.right = paths[1];
  return std::nullopt;
}

void take_encodings(Scan& scan) {
  // Leaves the pair absent when no option was given, which differs from a pair in which one side
  // is to be detected.
  if (!scan.both_encoding && !scan.left_encoding && !scan.right_encoding) return;
  // The option for one side beats --encoding. With --left-encoding alone the right side stays
  // empty and is detected.
  scan.options.encodings = SideEncodings{scan.left_encoding ? scan.left_encoding : scan.both_encoding,
                                         scan.right_encoding ? scan.right_encoding : scan.both_encoding};
}

}  // namespace

ParseResult parse_compare(const Arguments& arguments, bool git_diff_env) {
  Scan scan;
  bool after_separator = false;
  // The header has no increment because every branch moves the index itself, by as many arguments
  // as it used.
  for (std::size_t index = 0; index < arguments.size();) {
    if (after_separator) {
      // Once "--" was seen, everything is a path, including words that begin with a dash and a
      // second "--".
      scan.paths.push_back(arguments[index++]);
    } else if (arguments[index] == "--") {
      after_separator = true;
      ++index;
    } else if (auto failure = scan_argument(arguments, index, scan)) {
      return std::unexpected(std::move(*failure));
    }
  }
  auto& options = scan.options;
  if (auto problem = ignore_rule_checks(options.text)) return std::unexpected(std::move(*problem));
  // Must precede take_paths, which would refuse a single path. Outside git's diff environment one
  // path does end in that refusal.
  if (git_diff_env && scan.paths.size() == 1) return UnmergedPath{encodings::lossy_utf8(scan.paths[0])};
  if (auto problem = take_paths(scan.paths, options)) return std::unexpected(std::move(*problem));
  if (auto problem = folder_checks(options.folder)) return std::unexpected(std::move(*problem));
  // Done after the loop so that "-u --format json" and "--format json -u" both give json.
  if (scan.unified && !options.format) options.format = CompareOutputFormat::Unified;
  take_encodings(scan);
  if (!scan.labels.empty()) options.left_label = scan.labels[0];
  if (scan.labels.size() > 1) options.right_label = scan.labels[1];
  // Assembled last, since its settings may come before --report itself. A problem with the sources
  // or folder filters is therefore reported ahead of one with the report.
  auto report = assemble_report(std::move(scan.report));
  if (!report) return std::unexpected(std::move(report.error()));
  options.report = std::move(*report);
  return Compare{std::move(options)};
}

}  // namespace quorvel::cli::arguments
