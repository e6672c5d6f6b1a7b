/*
 * Recognises a merge-tool call in raw process arguments and turns it into four paths with optional
 * labels. launch_from_arguments chooses between two shapes: one with --merge-tool anywhere, read
 * option by option in merge_tool_form, and a bare one of five arguments, told by its count and the
 * lack of leading dashes. Paths are collected as written and put into their roles only at the end,
 * so --merge-order may come before or after them. Options that take a value advance the loop's own
 * index, which is passed by reference.
 */
#include "face/merge_tool/launch.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "base/errors/lossy_text.hpp"

namespace quorvel::merge_tool {

namespace {

constexpr std::string_view USAGE =
    "--merge-tool takes BASE LOCAL REMOTE MERGED, optionally with --merge-order, --base-label, --local-label, "
    "--remote-label, and --merged-label";
constexpr const char* UNKNOWN_OPTION = "Unknown merge-tool option {}; {}";
constexpr const char* MISSING_VALUE = "Missing value after {}";
constexpr std::string_view WITH_CLI =
    "--merge-tool opens the app and waits for the merge; it cannot be combined with --cli (the headless merge is --cli "
    "--merge)";
constexpr const char* UNKNOWN_ROLE = "--merge-order does not know {}; name base, local, remote, and merged once each";
constexpr std::string_view FOUR_ROLES = "--merge-order names four roles: base, local, remote, and merged";
constexpr std::string_view ROLES_ONCE = "--merge-order names each of base, local, remote, and merged once";
constexpr const char* PATH_COUNT = "{} (received {} paths)";
constexpr std::size_t SUBVERSION_ARGUMENT_COUNT = 5;

// Position k holds the role of the k-th path on the command line.
constexpr MergeOrder DEFAULT_ORDER = {MergeRole::Base, MergeRole::Local, MergeRole::Remote, MergeRole::Merged};

struct RoleName {
  std::string_view name;
  MergeRole role;
};

// Names are looked up after lower-casing, so entries here must be lower case. Several names share
// a role, so "base" and "original" in one order count as the same role twice.
constexpr std::array<RoleName, 13> ROLE_NAMES = {{
    {"base", MergeRole::Base},     {"original", MergeRole::Base}, {"ancestor", MergeRole::Base},
    {"local", MergeRole::Local},   {"ours", MergeRole::Local},    {"mine", MergeRole::Local},
    {"yours", MergeRole::Local},   {"remote", MergeRole::Remote}, {"other", MergeRole::Remote},
    {"theirs", MergeRole::Remote}, {"merged", MergeRole::Merged}, {"output", MergeRole::Merged},
    {"result", MergeRole::Merged},
}};

// Only ASCII letters are lowered, so the locale has no influence and the bytes of multi-byte
// characters stay as they are. " Mine" gives "mine"; a blank piece gives an empty string.
std::string lowered_and_trimmed(std::string_view piece) {
  const auto first = piece.find_first_not_of(" \t\n\r\v\f");
  if (first == std::string_view::npos) return {};
  piece = piece.substr(first, piece.find_last_not_of(" \t\n\r\v\f") - first + 1);
  std::string text(piece);
  std::ranges::transform(text, text.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Relative paths follow the current folder, so the app sees the same files; without a
// readable current folder they stay as written.
std::filesystem::path made_absolute(const std::string& argument) {
  std::filesystem::path path(argument);
  if (argument.starts_with('/')) return path;
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  if (error) return path;
  return current / path;
}

bool begins_with_dash(const std::string& argument) { return encodings::lossy_utf8(argument).starts_with('-'); }

// The second path is remote and the third local, the reverse of the default order of the
// --merge-tool form, and the fifth argument is a label. The caller must have checked that there
// are five.
MergeToolLaunch subversion_launch(const std::vector<std::string>& arguments) {
  MergeToolLaunch launch;
  launch.base = made_absolute(arguments[0]);
  launch.remote = made_absolute(arguments[1]);
  launch.local = made_absolute(arguments[2]);
  launch.merged = made_absolute(arguments[3]);
  launch.merged_label = encodings::lossy_utf8(arguments[4]);
  return launch;
}

struct MergeToolForm {
  std::vector<std::filesystem::path> paths;
  MergeOrder order = DEFAULT_ORDER;
  // Indexed by the numeric value of MergeRole, so the enum must keep the values 0 to 3.
  std::array<std::optional<std::string>, 4> labels;
};

std::optional<MergeRole> label_role(std::string_view option) {
  if (option == "--base-label") return MergeRole::Base;
  if (option == "--local-label") return MergeRole::Local;
  if (option == "--remote-label") return MergeRole::Remote;
  if (option == "--merged-label") return MergeRole::Merged;
  return std::nullopt;
}

// On success the index rests on the consumed value, so the caller's loop steps on to the argument
// after it. A value that begins with a dash is accepted; one that is absent or not valid UTF-8 is
// reported as missing.
std::expected<std::string, std::string> option_value(const std::vector<std::string>& arguments, std::size_t& index) {
  const std::string& option = arguments[index];
  if (index + 1 >= arguments.size() || !encodings::is_valid_utf8(arguments[index + 1])) {
    return std::unexpected(fmt::format(MISSING_VALUE, option));
  }
  return arguments[++index];
}

std::string unknown(std::string_view argument) { return fmt::format(UNKNOWN_OPTION, argument, USAGE); }

// Reads one long option of the --merge-tool form; a message on failure.
std::optional<std::string> read_long_option(const std::vector<std::string>& arguments, std::size_t& index,
                                            MergeToolForm& form) {
  const std::string& argument = arguments[index];
  if (argument == "--merge-tool") return std::nullopt;
  if (argument == "--cli") return std::string(WITH_CLI);
  const auto role = label_role(argument);
  // Unknown options are refused before a value is looked for, so one at the very end is called
  // unknown and not short of a value.
  if (!role && argument != "--merge-order") return unknown(argument);
  auto value = option_value(arguments, index);
  if (!value) return value.error();
  if (role) {
    form.labels[static_cast<std::size_t>(*role)] = std::move(*value);
    return std::nullopt;
  }
  auto order = parse_order(*value);
  if (!order) return order.error();
  form.order = *order;
  return std::nullopt;
}

std::expected<MergeToolLaunch, std::string> merge_tool_form(const std::vector<std::string>& arguments) {
  MergeToolForm form;
  bool after_separator = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // The UTF-8 test comes before the option tests, so an argument with invalid bytes is a path
    // even if it begins with a dash. Testing for empty protects the look at the first character.
    if (after_separator || !encodings::is_valid_utf8(argument) || argument.empty() || argument[0] != '-') {
      form.paths.push_back(made_absolute(argument));
    } else if (argument == "--") {
      after_separator = true;
    } else if (argument.starts_with("--")) {
      if (auto failure = read_long_option(arguments, index, form)) return std::unexpected(std::move(*failure));
    } else if (argument.size() >= 2 && argument[1] >= 'A' && argument[1] <= 'Z') {
      // Options of other merge tools, such as -L with its label, are passed over.
      ++index;
    } else {
      // Reached by a lone "-" and by a single dash followed by anything but an upper-case ASCII
      // letter, such as -x.
      return std::unexpected(unknown(argument));
    }
  }
  if (form.paths.size() != 4) return std::unexpected(fmt::format(PATH_COUNT, USAGE, form.paths.size()));
  MergeToolLaunch launch;
  std::array<std::filesystem::path*, 4> targets = {&launch.base, &launch.local, &launch.remote, &launch.merged};
  // With the order remote,local,base,merged, the first path goes to launch.remote and the third to
  // launch.base. parse_order lets each role through only once, so each target is filled exactly
  // once.
  for (std::size_t k = 0; k < 4; ++k) *targets[static_cast<std::size_t>(form.order[k])] = std::move(form.paths[k]);
  launch.base_label = std::move(form.labels[0]);
  launch.local_label = std::move(form.labels[1]);
  launch.remote_label = std::move(form.labels[2]);
  launch.merged_label = std::move(form.labels[3]);
  return launch;
}

}  // namespace

std::expected<MergeOrder, std::string> parse_order(std::string_view value) {
  std::vector<MergeRole> roles;
  std::size_t start = 0;
  while (true) {
    const auto comma = value.find(',', start);
    const auto piece = lowered_and_trimmed(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
    const auto found = std::ranges::find(ROLE_NAMES, std::string_view(piece), &RoleName::name);
    // A trailing comma yields one more, empty piece, so "base,ours,theirs,merged," fails here as
    // an unknown name and not below as a wrong count.
    if (found == ROLE_NAMES.end()) return std::unexpected(fmt::format(UNKNOWN_ROLE, errors::quoted_form(piece)));
    roles.push_back(found->role);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Must come before the copy, as order has room for exactly four roles.
  if (roles.size() != 4) return std::unexpected(std::string(FOUR_ROLES));
  MergeOrder order{};
  std::ranges::copy(roles, order.begin());
  auto sorted = roles;
  // Sorting a copy brings equal roles together while order keeps the given sequence:
  // base,ours,theirs,base sorts to Base, Base, Local, Remote.
  std::ranges::sort(sorted);
  if (std::ranges::adjacent_find(sorted) != sorted.end()) return std::unexpected(std::string(ROLES_ONCE));
  return order;
}

std::optional<std::expected<MergeToolLaunch, std::string>> launch_from_arguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  if (std::ranges::find(arguments, "--merge-tool") != arguments.end()) return merge_tool_form(arguments);
  if (arguments.size() == SUBVERSION_ARGUMENT_COUNT && std::ranges::none_of(arguments, begins_with_dash)) {
    return subversion_launch(arguments);
  }
  return std::nullopt;
}

}  // namespace quorvel::merge_tool
