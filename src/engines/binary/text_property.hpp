#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "formats/domain/image_records.hpp"

namespace quorvel::comparison::binary {

// Texts longer than this many characters are cut, followed by "…".
inline constexpr std::size_t MOST_TEXT_CHARACTERS = 4'000;

// The text recognized in two images as one property ("image.text"), changed unless both hold the
// same words; none when neither holds text. The right image is recognized on a thread of its own.
std::optional<domain::ImageMetadataProperty> image_text_property(const std::filesystem::path& left,
                                                                 const std::filesystem::path& right);

// The same with the recognition given, for tests.
using Recognition = std::function<std::optional<std::string>(const std::filesystem::path&)>;
std::optional<domain::ImageMetadataProperty> image_text_property(const std::filesystem::path& left,
                                                                 const std::filesystem::path& right,
                                                                 const Recognition& recognize);

}  // namespace quorvel::comparison::binary
