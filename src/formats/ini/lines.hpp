#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::ini {

// One physical line of an INI text, classified. Views point into the text that was split.
struct Line {
  enum class Kind : std::uint8_t { Other, Section, Entry };
  Kind kind = Kind::Other;
  // A section's name; an entry's value. An entry without a separator has no value.
  std::string_view text;
  bool has_value = false;
  // For an entry: offsets into the content just after the key, and where the value begins (the
  // content's length when no value follows).
  std::size_t key_end = 0;
  std::size_t value_start = 0;
  std::string_view key;
  // The line without its ending, untrimmed, and the ending: "\r\n", "\n" or nothing.
  std::string_view content;
  std::string_view ending;
  friend bool operator==(const Line&, const Line&) = default;
};

// Splits an INI text into lines, in order; fails with InvalidIni ("{label} INI: ...") at the
// first header that does not end with "]" or separator without a key.
std::expected<std::vector<Line>, errors::AppError> lines(std::string_view text, std::string_view label);

}  // namespace quorvel::comparison::ini
