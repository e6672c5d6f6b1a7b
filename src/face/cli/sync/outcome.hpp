#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "face/cli/sync/operations.hpp"

namespace quorvel::cli::sync {

// What one --sync run planned and did, printed as text or as JSON.
struct Outcome {
  bool dry_run = false;
  bool verified = false;
  std::vector<Operation> operations;
  std::vector<std::string> undecided;
  std::vector<std::string> changed_on_both_sides;
  std::vector<std::string> clashes;
  std::vector<std::string> moved;
  std::vector<std::string> not_compared;
  std::vector<std::string> warnings;
  std::uint64_t changed_entries = 0;
  std::vector<std::string> operation_ids;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The text: one line per operation, per entry left as it is and per warning, then the closing
// line; every path and text made safe for the terminal.
std::string summary(const Outcome& outcome);
// The JSON document with two-space indentation and no final line break; paths as they are.
std::string outcome_json(const Outcome& outcome);
// The desktop app's advice in a refusal, worded for the command line.
std::string command_line_words(std::string message, bool two_way);

}  // namespace quorvel::cli::sync
