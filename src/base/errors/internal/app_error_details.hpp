/*
 * Holds the data behind an AppError in one record; fields that an error does not set keep their
 * defaults, and two records are equal when all their fields are.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/errors/app_error.hpp"

namespace quorvel::errors {

struct AppError::Details {
  std::string text;
  std::optional<std::string> subject;
  std::string path;
  std::optional<IoError> io;
  std::uint64_t limit = 0;
  bool automatic = false;
  std::optional<std::string> side;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  bool beyond_limits = false;
  bool unsafe_archive = false;

  friend bool operator==(const Details&, const Details&) = default;
};

}  // namespace quorvel::errors
