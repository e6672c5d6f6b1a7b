/*
 * Turns the argument list into one command or one refusal message, in three stages. When git's
 * environment is present, a trailing external-diff call is recognized by the form of its columns
 * and put behind a "--". Then the first matching word before the "--" picks the parser, which gets
 * the whole list. Finally the paths of the chosen command are checked for blank text, so a
 * parser's own refusal comes before that check.
 */
#include "face/cli/arguments/parse.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "face/cli/arguments/internal/grammars.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::cli::arguments {

namespace {

constexpr const char* GIT_DIFF_VARIABLE = "GIT_DIFF_PATH_TOTAL";
constexpr std::string_view MERGE_TOOL_REFUSAL =
    "--merge-tool opens the app and waits for the merge, so it is run without --cli; the headless merge is --merge "
    "BASE OURS THEIRS --output MERGED";
constexpr const char* EMPTY_PATH = "The {} path is empty; pass {}";

// git's columns inside its last `count` arguments: old hex, old mode, new hex, new mode.
bool git_shape_at_end(const Arguments& arguments, std::size_t count) {
  // Without this guard the unsigned subtraction below would wrap and the indexes would run outside
  // the list.
  if (arguments.size() < count) return false;
  const std::size_t start = arguments.size() - count;
  // Positions count from the call's first argument, so `count` must be at least 7. The file names
  // at 0, 1 and 4 go unchecked, as do the last two arguments of the nine-argument form.
  return git_object_columns(&arguments[start + 2], &arguments[start + 3], &arguments[start + 5],
                            &arguments[start + 6]);
}

// How many trailing arguments are git's external-diff call: 9, 7, or 0 when none.
std::size_t git_call_length(const Arguments& arguments) {
  // A list with its own "--" is taken as written, even when its last seven arguments have git's
  // form.
  if (arguments.empty() || std::ranges::find(arguments, "--") != arguments.end()) return 0;
  if (arguments.size() >= 9 && git_shape_at_end(arguments, 9)) return 9;
  if (arguments.size() >= 7 && git_shape_at_end(arguments, 7)) return 7;
  return 0;
}

// git's file names must never act as options or commands, so they go behind a "--".
Arguments with_git_call_behind_separator(const Arguments& arguments, std::size_t length) {
  // Options ahead of git's call stay in front: "--exit-code" and seven columns become
  // "--exit-code", "--" and the seven columns. `length` must not exceed the list's size, which
  // git_call_length ensures.
  Arguments rebuilt(arguments.begin(), arguments.end() - static_cast<std::ptrdiff_t>(length));
  rebuilt.emplace_back("--");
  rebuilt.insert(rebuilt.end(), arguments.end() - static_cast<std::ptrdiff_t>(length), arguments.end());
  return rebuilt;
}

ParseResult select_command(const Arguments& arguments, bool git_diff_env) {
  const auto selection_end = std::ranges::find(arguments, "--");
  // Compares whole words and knows nothing of option values, so a --help that follows -L also
  // selects the help.
  const auto has = [&](std::string_view word) { return std::find(arguments.begin(), selection_end, word) != selection_end; };
  // The order of these tests is the precedence when several words are present: help beats version,
  // and --batch beats --merge-tool. Moving a line changes which command a mixed list makes.
  if (has("--help") || has("-h")) return Help{};
  if (has("--version") || has("-V")) return Version{};
  if (has("--integration-help")) return IntegrationHelp{};
  if (has("--list-encodings")) return ListEncodings{};
  if (has("--batch")) return parse_batch(arguments);
  if (has("--merge-tool")) return std::unexpected(std::string(MERGE_TOOL_REFUSAL));
  if (has("--merge")) return parse_merge(arguments);
  if (has("--conflicts")) return parse_conflicts(arguments);
  if (has("--apply-patch")) return parse_apply_patch(arguments);
  if (has("--save-snapshot")) return parse_save_snapshot(arguments);
  if (has("--sync")) return parse_sync(arguments);
  if (has("--three-way")) return parse_three_way(arguments);
  if (has("-m")) return parse_diff3(arguments);
  // Without a command word the list is a comparison, an empty one included. The git flag goes
  // along because a lone path then means an unmerged file.
  return parse_compare(arguments, git_diff_env);
}

// A path to check and the words for its refusal. The pointer borrows from the command, which must
// outlive the list.
struct NamedPath {
  const std::string* path;
  std::string_view name;
  std::string_view hint;
};

// Commands without a branch here yield an empty list and go unchecked. Compare is one of them, so
// a comparison accepts an empty path after "--".
std::vector<NamedPath> required_paths(const Command& command) {
  constexpr std::string_view A_FILE = "a file";
  constexpr std::string_view A_FOLDER = "a folder";
  if (const auto* batch = std::get_if<Batch>(&command)) {
    std::vector<NamedPath> paths{{&batch->options.manifest, "batch manifest", A_FILE}};
    if (batch->options.report) paths.push_back({&*batch->options.report, "--output", A_FILE});
    return paths;
  }
  if (const auto* merge = std::get_if<Merge>(&command)) {
    return {{&merge->options.base, "base", A_FILE}, {&merge->options.ours, "ours", A_FILE},
            {&merge->options.theirs, "theirs", A_FILE}};
  }
  if (const auto* diff3 = std::get_if<Diff3>(&command)) {
    return {{&diff3->options.mine, "mine", A_FILE}, {&diff3->options.older, "older", A_FILE},
            {&diff3->options.yours, "yours", A_FILE}};
  }
  if (const auto* conflicts = std::get_if<Conflicts>(&command)) return {{&conflicts->path, "--conflicts", A_FILE}};
  if (const auto* patch = std::get_if<ApplyPatch>(&command)) {
    return {{&patch->options.patch, "patch", A_FILE}, {&patch->options.target, "target", "the file or folder to patch"}};
  }
  if (const auto* snapshot = std::get_if<SaveSnapshot>(&command)) {
    return {{&snapshot->folder, "folder", A_FOLDER}, {&snapshot->output, "--output", A_FILE}};
  }
  if (const auto* sync = std::get_if<Sync>(&command)) {
    return {{&sync->options.left, "left", A_FOLDER}, {&sync->options.right, "right", A_FOLDER}};
  }
  return {};
}

// Stops at the first blank path, so the order in required_paths decides which one is named. A
// merge whose base is two spaces gives "The base path is empty; pass a file".
ParseResult refuse_empty_paths(Command command) {
  for (const auto& required : required_paths(command)) {
    // The trimmed text is a copy for this test; the command keeps its path as given.
    if (encodings::trim_unicode_white_space(encodings::lossy_utf8(*required.path)).empty()) {
      return std::unexpected(fmt::format(EMPTY_PATH, required.name, required.hint));
    }
  }
  return command;
}

}  // namespace

bool git_diff_environment() noexcept { return std::getenv(GIT_DIFF_VARIABLE) != nullptr; }

ParseResult parse(const Arguments& arguments) { return parse(arguments, git_diff_environment()); }

ParseResult parse(const Arguments& arguments, bool git_diff_env) {
  const std::size_t git_length = git_diff_env ? git_call_length(arguments) : 0;
  auto selected = git_length == 0 ? select_command(arguments, git_diff_env)
                                  : select_command(with_git_call_behind_separator(arguments, git_length), git_diff_env);
  // Must come before the dereference below, which needs a command to be present.
  if (!selected) return selected;
  return refuse_empty_paths(std::move(*selected));
}

}  // namespace quorvel::cli::arguments
