#pragma once

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "face/cli/arguments/parse.hpp"

namespace quorvel::cli::arguments::testing {

// The comparison request that the arguments make; fails the test when they make anything else.
inline CompareOptions compare_options_of(const Arguments& arguments) {
  const auto result = parse(arguments, false);
  EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error());
  if (!result || !std::holds_alternative<Compare>(*result)) return {};
  return std::get<Compare>(*result).options;
}

// The command of one kind that the arguments make.
template <typename Kind>
Kind command_of(const Arguments& arguments) {
  const auto result = parse(arguments, false);
  EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error());
  if (!result || !std::holds_alternative<Kind>(*result)) {
    ADD_FAILURE() << "another kind of command";
    return {};
  }
  return std::get<Kind>(*result);
}

// The refusal of the arguments, or a note that they were accepted.
inline std::string refusal_of(const Arguments& arguments) {
  const auto result = parse(arguments, false);
  return result ? std::string("(accepted)") : result.error();
}

struct RefusalCase {
  Arguments arguments;
  std::string message;
};

inline void expect_refusals(std::initializer_list<RefusalCase> cases) {
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += " [" + argument + "]";
    EXPECT_EQ(refusal_of(c.arguments), c.message) << joined;
  }
}

}  // namespace quorvel::cli::arguments::testing
