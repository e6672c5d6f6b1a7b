#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::comparison::data {

// One of the five formats that compare as data: JSON (with JSONC), YAML, TOML, INI and
// property lists. The registry's table says which mode reads each, and names it.
class DataFormat {
 public:
  enum Kind : std::uint8_t { Json, Yaml, Toml, Ini, Plist };

  constexpr DataFormat(Kind kind) noexcept : kind_(kind) {}

  constexpr Kind kind() const noexcept { return kind_; }
  // The name notes give it: "JSON", "YAML", "TOML", "INI", "plist".
  std::string_view display_name() const noexcept;

  friend constexpr bool operator==(DataFormat, DataFormat) = default;

 private:
  Kind kind_;
};

// The formats of the two sides of one comparison or patch; packed, the left format is the low
// byte and the right one the high byte.
struct FormatPair {
  DataFormat left;
  DataFormat right;

  constexpr std::uint16_t packed() const noexcept {
    return static_cast<std::uint16_t>(left.kind() | (right.kind() << 8));
  }
  bool same() const noexcept { return left == right; }
};

}  // namespace quorvel::comparison::data
