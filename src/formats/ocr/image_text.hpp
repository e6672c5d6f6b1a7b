#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "formats/ocr/services.hpp"

namespace quorvel::comparison::ocr {

// The text recognized in the primary image of an image file, remembered for the process; empty
// when recognition found none; none when there is no recognizer, the file holds no image or
// recognition failed. Safe to call on two threads at once.
std::optional<std::string> image_text(const std::filesystem::path& path);
std::optional<std::string> image_text(const std::filesystem::path& path, const Services& services);

}  // namespace quorvel::comparison::ocr
