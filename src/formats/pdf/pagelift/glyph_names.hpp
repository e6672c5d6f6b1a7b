#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/pdf/pagelift/strings.hpp"

namespace quorvel::pagelift {

namespace glyphnames {
// The unit of a glyph name: exact, case-sensitive, no uniXXXX forms or suffix stripping.
std::optional<std::uint16_t> name_to_unicode(std::string_view name);
}  // namespace glyphnames

namespace zapfglyphnames {
std::optional<std::uint16_t> zapfdigbats_names_to_unicode(std::string_view name);
}  // namespace zapfglyphnames

// WinAnsiEncoding, MacRomanEncoding or MacExpertEncoding by exact name; every other name gives
// StandardEncoding.
CodeUnitTable encoding_to_unicode_table(std::string_view name);

}  // namespace quorvel::pagelift
