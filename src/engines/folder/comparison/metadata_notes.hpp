#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::comparison::folder {

// "Permissions changed from {} to {}" in octal, or none when the bits are equal.
std::optional<std::string> permissions_change(std::uint32_t left, std::uint32_t right);

// "Owner changed from {} to {}" (user:group of each path itself), or none when both owners are
// equal or cannot be read.
std::optional<std::string> owner_change(const std::string& left_path, const std::string& right_path);

// "Extended attributes differ: ..." naming the differing attributes, or none when they are equal
// or a side's attributes cannot be listed.
std::optional<std::string> extended_attributes_change(const std::string& left_path, const std::string& right_path);

}  // namespace quorvel::comparison::folder
