#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "face/merge_tool/launch.hpp"

namespace quorvel::command_line_helper {

// The waiting times of both hand-offs to the desktop app.
struct HandOffTiming {
  std::chrono::nanoseconds poll_interval{std::chrono::milliseconds(200)};
  std::chrono::nanoseconds claim_limit{std::chrono::seconds(60)};
  std::chrono::nanoseconds acknowledgement_limit{std::chrono::seconds(10)};
};

// The path of the installed desktop app, when there is one.
std::optional<std::filesystem::path> installed_app();

// Shows one or two paths in the desktop app (`--compare-paths`); prints its own messages
// and returns the exit status.
std::int32_t compare_paths(const std::vector<std::string>& arguments);

// Hands a three-way merge to the desktop app and waits for it; prints its own messages
// and returns the exit status.
std::int32_t merge(const merge_tool::MergeToolLaunch& launch);

}  // namespace quorvel::command_line_helper
