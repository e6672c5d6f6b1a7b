#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel::cli::arguments {

// One parsed comparison request.
struct CompareOptions {
  std::string left;
  std::string right;
  std::optional<std::string> left_label;
  std::optional<std::string> right_label;
  // git's external-diff call: the path git names, the path before a rename, mode and rename lines.
  std::optional<std::string> git_path;
  std::optional<std::string> git_old_path;
  std::vector<std::string> git_notes;
  bool exit_code = false;
  bool warnings_as_differences = false;

  friend bool operator==(const CompareOptions&, const CompareOptions&) = default;
};

}  // namespace quorvel::cli::arguments
