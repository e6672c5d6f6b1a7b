#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/platform/text_recognition/recognizer.hpp"

namespace quorvel::comparison::ocr {

// What recognition asks of the system; tests put in their own.
struct Services {
  quorvel::platform::Recognizer* recognizer = nullptr;
  std::function<std::unique_ptr<quorvel::platform::PdfDocument>(const std::filesystem::path&)> open_pdf;
  // The primary image of an image file, at full size.
  std::function<std::optional<quorvel::platform::RecognitionImage>(const std::filesystem::path&)> open_image;
};

// The system's: its recognizer (none here), its PDF drawing and the image decoders.
Services system_services();

}  // namespace quorvel::comparison::ocr
