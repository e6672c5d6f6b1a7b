#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/terminal_result.hpp"
#include "value/value.hpp"

namespace quorvel::cli::test_support {

// A result of the given mode and names, whose differences live with it.
struct OwnedResult {
  value::Value differences = value::Value::array();
  TerminalResult result;

  OwnedResult(std::string mode, std::uint64_t total, std::string left = "a", std::string right = "b") {
    result.mode = std::move(mode);
    result.left = std::move(left);
    result.right = std::move(right);
    result.summary.total = total;
    result.differences = &differences;
  }
  OwnedResult(const OwnedResult&) = delete;
  OwnedResult& operator=(const OwnedResult&) = delete;
};

inline bool has_escape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

// An object of the given members, in order.
inline value::Value object_of(std::vector<std::pair<std::string, value::Value>> members) {
  value::Object object;
  for (auto& [name, v] : members) object.insert(std::move(name), std::move(v));
  return value::Value(std::move(object));
}

inline value::Value array_of(std::vector<value::Value> items) { return value::Value(value::Array(std::move(items))); }

}  // namespace quorvel::cli::test_support
