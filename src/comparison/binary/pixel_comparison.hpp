#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::comparison::binary {

struct BinaryCompareOptions;

// What the pixel comparison of two images answers: compared, canceled, or unavailable with the
// sentences that say why (each becomes a warning, and the files are compared by their bytes).
struct PixelOutcome {
  enum class Kind : std::uint8_t { Compared, Canceled, Unavailable };
  Kind kind = Kind::Unavailable;
  std::vector<std::string> sentences;
};

// The pixel comparison of two images. This build decodes no images: every pair is unavailable,
// without a sentence, so that image pairs are compared by their bytes.
PixelOutcome compare_pixels(const std::filesystem::path& left, const std::filesystem::path& right,
                            const BinaryCompareOptions& options, std::uint32_t left_frames,
                            std::uint32_t right_frames);

}  // namespace quorvel::comparison::binary
