#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::comparison::data {

// One of the five formats that compare as data: JSON (with JSONC), YAML, TOML, INI and
// property lists.
class DataFormat {
 public:
  enum Kind : std::uint8_t { Json, Yaml, Toml, Ini, Plist };

  constexpr DataFormat(Kind kind) noexcept : kind_(kind) {}

  // The format of a mode name: exactly "json", "yaml", "toml", "ini" or "plist"; none otherwise.
  static constexpr std::optional<DataFormat> from_mode(std::string_view mode) noexcept {
    for (Kind kind : {Json, Yaml, Toml, Ini, Plist}) {
      if (DataFormat(kind).mode_name() == mode) return DataFormat(kind);
    }
    return std::nullopt;
  }

  constexpr Kind kind() const noexcept { return kind_; }

  // "json", "yaml", "toml", "ini" or "plist".
  constexpr std::string_view mode_name() const noexcept {
    switch (kind_) {
      case Json: return "json";
      case Yaml: return "yaml";
      case Toml: return "toml";
      case Ini: return "ini";
      case Plist: return "plist";
    }
    return "json";
  }

  friend constexpr bool operator==(DataFormat, DataFormat) = default;

 private:
  Kind kind_;
};

}  // namespace quorvel::comparison::data
