#pragma once

#include <cstdint>
#include <string>
#include <string_view>


namespace quorvel::comparison::property_list::internal {

// The element that wraps an XML list's value.
inline constexpr std::string_view ROOT_ELEMENT = "plist";

// The character of a reference's name ("amp", "#38", "#x26") appended; false for any other name.
bool append_reference(std::string& out, std::string_view name);

// The texts of the XML form's scalars; false when the text is not one.
// An integer: two's complement bits when `negative`, else unsigned.
bool parse_integer(std::string_view text, std::uint64_t& bits, bool& negative);
bool parse_real(std::string_view text, double& out);
// An ISO 8601 date and time in UTC as seconds from 2001-01-01T00:00:00Z.
bool parse_date(std::string_view text, double& seconds);
// Base64 with white space anywhere.
bool decode_base64(std::string_view text, std::string& out);

}  // namespace quorvel::comparison::property_list::internal
