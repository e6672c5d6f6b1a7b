/*
 * Supplies the tests with results and values that are short to write. `OwnedResult` stores the
 * records and texts that a `TerminalResult` merely borrows, and its setters keep the two in step.
 * The helpers build values and look for ESC characters.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "face/cli/reports/terminal_result.hpp"
#include "base/value/value.hpp"

namespace quorvel::cli::reports::test_support {

// A result with the given label and names, whose records, warnings and notes live with it.
struct OwnedResult {
  comparison::runner::Differences differences;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  TerminalResult result;

  // Label and names are borrowed too, so they must outlive the object; string literals do.
  OwnedResult(std::string_view label, std::uint64_t total, std::string_view left = "a", std::string_view right = "b") {
    result.label = label;
    result.left = left;
    result.right = right;
    result.summary.total = total;
    result.differences = &differences;
  }
  // `result` points into this object, so a copy's result would still refer to the original's
  // members.
  OwnedResult(const OwnedResult&) = delete;
  OwnedResult& operator=(const OwnedResult&) = delete;

  void set_warnings(std::vector<std::string> texts) {
    warnings = std::move(texts);
    // The span is taken after the move, because assigning the vector can replace its storage.
    result.warnings = warnings;
  }
  void set_notes(std::vector<std::string> texts) {
    notes = std::move(texts);
    result.notes = notes;
  }
};

inline bool has_escape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

// An object of the given members, in order.
inline value::Value object_of(std::vector<std::pair<std::string, value::Value>> members) {
  value::Object object;
  for (auto& [name, v] : members) object.insert(std::move(name), std::move(v));
  return value::Value(std::move(object));
}

inline value::Value array_of(std::vector<value::Value> items) { return value::Value(value::Array(std::move(items))); }

}  // namespace quorvel::cli::reports::test_support
