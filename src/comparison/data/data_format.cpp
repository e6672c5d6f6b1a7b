/*
 * Translates between format kinds and their names. Both tables are indexed by the numeric value of
 * Kind, so their order must follow the enum: "toml" is found at index 2, which is Toml.
 */
#include "comparison/data/data_format.hpp"

#include <array>

namespace quorvel::comparison::data {

namespace {

constexpr std::array<std::string_view, 5> MODE_NAMES{"json", "yaml", "toml", "ini", "plist"};
constexpr std::array<std::string_view, 5> DISPLAY_NAMES{"JSON", "YAML", "TOML", "INI", "plist"};

}  // namespace

std::optional<DataFormat> DataFormat::from_mode(std::string_view mode) noexcept {
  // The match is exact, so case and surrounding spaces count.
  for (std::size_t i = 0; i < MODE_NAMES.size(); ++i) {
    if (MODE_NAMES[i] == mode) return DataFormat(static_cast<Kind>(i));
  }
  return std::nullopt;
}

std::string_view DataFormat::mode_name() const noexcept { return MODE_NAMES[kind_]; }

std::string_view DataFormat::display_name() const noexcept { return DISPLAY_NAMES[kind_]; }

}  // namespace quorvel::comparison::data
