// Precompiled for every test executable: GoogleTest and the standard headers most tests use.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The error of a result that must have failed, or none when it succeeded, so that a test that
// compares it never reads the error of a success: EXPECT_EQ(failure_of(parse(...)), "message").
template <typename T, typename E>
std::optional<E> failure_of(const std::expected<T, E>& result) {
  if (result) return std::nullopt;
  return result.error();
}
