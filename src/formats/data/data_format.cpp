/*
 * Gives each data format its display name by indexing a table with its kind.
 */
#include "formats/data/data_format.hpp"

#include <array>

namespace quorvel::comparison::data {

namespace {

// Must keep the order of DataFormat::Kind, whose value is the index.
constexpr std::array<std::string_view, 5> DISPLAY_NAMES{"JSON", "YAML", "TOML", "INI", "plist"};

}  // namespace

std::string_view DataFormat::display_name() const noexcept { return DISPLAY_NAMES[kind_]; }

}  // namespace quorvel::comparison::data
