#pragma once

#include <cstdint>

namespace quorvel::comparison::data {

// One of the five formats that compare as data: JSON (with JSONC), YAML, TOML, INI and
// property lists. The registry's table says which mode reads each.
class DataFormat {
 public:
  enum Kind : std::uint8_t { Json, Yaml, Toml, Ini, Plist };

  constexpr DataFormat(Kind kind) noexcept : kind_(kind) {}

  constexpr Kind kind() const noexcept { return kind_; }

  friend constexpr bool operator==(DataFormat, DataFormat) = default;

 private:
  Kind kind_;
};

}  // namespace quorvel::comparison::data
