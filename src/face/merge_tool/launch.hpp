#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::merge_tool {

enum class MergeRole { Base = 0, Local = 1, Remote = 2, Merged = 3 };

using MergeOrder = std::array<MergeRole, 4>;

// A version-control system's call of the tool as its graphical merge tool.
struct MergeToolLaunch {
  std::filesystem::path base;
  std::filesystem::path local;
  std::filesystem::path remote;
  std::filesystem::path merged;
  std::optional<std::string> base_label;
  std::optional<std::string> local_label;
  std::optional<std::string> remote_label;
  std::optional<std::string> merged_label;

  friend bool operator==(const MergeToolLaunch&, const MergeToolLaunch&) = default;
};

// Nothing when the arguments are no merge-tool call; else the launch, or a message for a
// malformed call. The arguments are raw process arguments without the program name.
std::optional<std::expected<MergeToolLaunch, std::string>> launch_from_arguments(const std::vector<std::string>& arguments);

// The four roles a --merge-order value names, in order, or a message.
std::expected<MergeOrder, std::string> parse_order(std::string_view value);

}  // namespace quorvel::merge_tool
